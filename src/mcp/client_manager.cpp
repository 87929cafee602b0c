/*
 * Keeps the registry of MCP servers. connect_server runs the handshake and tool listing, then
 * publishes the client into clients_ and a Connected state into states_; disconnect_server and
 * forget_server take them out again. call_tool looks the client up and turns every outcome,
 * failures included, into an McpToolResult. Each map has its own lock, and every method takes them
 * one after the other, never nested. Clients removed from the map are destroyed only after the
 * locks are released.
 */
#include "mcp/client_manager.h"

#include <mutex>
#include <shared_mutex>

#include <fmt/format.h>

#include "mcp/oauth.h"

namespace tandri {

std::vector<McpServerState> McpClientManager::statuses() const {
  std::shared_lock lock(states_lock_);
  std::vector<McpServerState> out;
  // Copies each state, in the map's key order.
  for (const auto& [id, state] : states_) out.push_back(state);
  return out;
}

std::vector<McpTool> McpClientManager::connected_tools() const {
  std::shared_lock lock(states_lock_);
  std::vector<McpTool> out;
  for (const auto& [id, state] : states_) {
    // Only Connected servers contribute; a state marked Error keeps its tools, but they are
    // skipped here.
    if (state.status != McpServerStatus::Connected) continue;
    out.insert(out.end(), state.tools.begin(), state.tools.end());
  }
  return out;
}

void McpClientManager::put_state(McpServerState state) {
  std::unique_lock lock(states_lock_);
  // The key is copied out first, so it does not refer into the state that is moved into the map.
  std::string id = state.id;
  states_.insert_or_assign(std::move(id), std::move(state));
}

void McpClientManager::set_server_error(const std::string& id, std::string message) {
  std::unique_lock lock(states_lock_);
  auto found = states_.find(id);
  // An unknown id is ignored; no state is created for it.
  if (found == states_.end()) return;
  found->second.status = McpServerStatus::Error;
  found->second.last_error = std::move(message);
}

Status<std::string> McpClientManager::connect_server(const MCPServerConfig& config) {
  if (!config.enabled) return Err(std::string("Server is not enabled"));
  // Connecting is published before any network work, with no tools and no error, so statuses show
  // the attempt while it runs.
  put_state({config.id, config.name, McpServerStatus::Connecting, {}, std::nullopt});

  // Presence alone decides: empty texts are sent as they are.
  std::optional<std::string> token;
  std::optional<ClientCredentials> credentials;
  // A token is fetched only when both id and secret are present.
  if (config.oauth_client_id && config.oauth_client_secret) {
    credentials = ClientCredentials{*config.oauth_client_id, *config.oauth_client_secret};
    auto fetched = fetch_oauth_token(config.server_url, *credentials, limits_);
    if (!fetched) {
      // The state's message carries an "OAuth failed: " prefix; the error returned is the fetch's
      // own text.
      set_server_error(config.id, fmt::format("OAuth failed: {}", fetched.error()));
      return Err(std::move(fetched).error());
    }
    token = std::move(*fetched);
  }

  // The credentials go to the client as well, so it can fetch a new token when the server answers
  // 401.
  auto client = std::make_unique<HttpMcpClient>(config.server_url, std::move(token),
                                                std::move(credentials), limits_);
  // Marks the state Error and returns the same message.
  const auto fail = [&](std::string message) -> Status<std::string> {
    set_server_error(config.id, message);
    return Err(std::move(message));
  };
  // Initialization and listing run without a deadline; each single HTTP request is still bounded
  // by the request time-out in limits_.
  if (auto initialized = client->initialize(); !initialized)
    return fail(fmt::format("Connection failed: {}", initialized.error().message));
  auto listing = client->list_tools();
  if (!listing) return fail(fmt::format("Tool discovery failed: {}", listing.error().message));
  std::vector<McpTool> tools = tools_from_listing(*listing, config.id);

  {
    // The client is published only after a successful handshake and listing, and replaces any
    // earlier client under the same id.
    std::unique_lock lock(clients_lock_);
    clients_.insert_or_assign(config.id, std::move(client));
  }
  // Between the insertion above and this line the state still reads Connecting, though call_tool
  // can already reach the client.
  put_state({config.id, config.name, McpServerStatus::Connected, std::move(tools), std::nullopt});
  return Unit{};
}

void McpClientManager::disconnect_server(const std::string& id) {
  // Declared before the lock, so the dropped client is destroyed only after both locks have been
  // released.
  std::unique_ptr<HttpMcpClient> dropped;
  {
    std::unique_lock lock(clients_lock_);
    if (auto found = clients_.find(id); found != clients_.end()) {
      dropped = std::move(found->second);
      clients_.erase(found);
    }
  }
  // The state stays in the map with its name; only its status, tools and error change.
  std::unique_lock lock(states_lock_);
  auto found = states_.find(id);
  if (found == states_.end()) return;
  found->second.status = McpServerStatus::Disconnected;
  found->second.tools.clear();
  found->second.last_error.reset();
}

void McpClientManager::forget_server(const std::string& id) {
  {
    std::unique_lock lock(states_lock_);
    // The state goes first, so connected_tools stops offering the tools before the client is
    // removed; removal then waits for running calls.
    states_.erase(id);
  }
  std::unique_ptr<HttpMcpClient> dropped;
  std::unique_lock lock(clients_lock_);
  if (auto found = clients_.find(id); found != clients_.end()) {
    dropped = std::move(found->second);
    clients_.erase(found);
  }
}

McpToolResult McpClientManager::call_tool(const std::string& server_id,
                                          const std::string& tool_name,
                                          const json& arguments) const {
  const auto failure = [](std::string text) {
    return McpToolResult{false, nullptr, std::move(text)};
  };
  // Held for reading through the whole call, so disconnect_server and forget_server wait for it to
  // end.
  std::shared_lock lock(clients_lock_);
  auto found = clients_.find(server_id);
  if (found == clients_.end()) return failure(fmt::format("Server {} not connected", server_id));

  // The deadline bounds the whole call, including any token or session renewal the client
  // performs.
  const auto deadline = std::chrono::steady_clock::now() + limits_.tool_call;
  auto reply = found->second->call_tool(tool_name, arguments, deadline);
  if (!reply) {
    if (reply.error().timed_out) {
      return failure(fmt::format("Tool execution timed out after {} seconds",
                                 whole_seconds(limits_.tool_call)));
    }
    return failure(fmt::format("Tool execution failed: {}", reply.error().message));
  }
  // A JSON-RPC error member wins over any result and is reported as its compact JSON text.
  if (const json* error = json_member(*reply, "error"))
    return failure(fmt::format("Tool execution error: {}", dump_compact(*error)));
  // The result is moved out, not copied: a large tool result is held once.
  if (json_member(*reply, "result")) return {true, std::move((*reply)["result"]), std::nullopt};
  // Reached when the reply carries neither an error nor a result.
  return failure("Invalid response format");
}

}  // namespace tandri
