/*
 * Drives live MCP connections for the page and keeps each stored record's enabled flag in step
 * with them. Handlers read the server id or tool call from the arguments, act through the shared
 * MCP manager, then persist the flag.
 */
#include "commands/mcp_connection_commands.h"

#include <fmt/format.h>

#include "app/app_state.h"
#include "commands/requests.h"
#include "mcp/storage.h"

namespace tandri {

Answer handle_connect_mcp_server(const CommandCall& call) {
  auto id = call.text("id");
  if (!id) return std::move(id.error());
  AppState& state = call.state();
  auto stored = McpStorage::get_server(*state.db, *id);
  if (!stored)
    return command_error(fmt::format("Failed to get server config: {}", stored.error().display()));
  // A successful read with no record means the id is unknown.
  if (!*stored) return command_error("MCP server not found");

  // Asking to connect is the user's choice: a record disconnected before connects again.
  MCPServerConfig config = std::move(**stored);
  config.enabled = true;
  // Connecting comes before saving, so a failed connect leaves the stored flag as it was.
  if (auto connected = state.mcp_manager->connect_server(config); !connected)
    return command_error(fmt::format("Failed to connect to MCP server: {}", connected.error()));
  if (auto saved = McpStorage::set_enabled(*state.db, *id, true); !saved)
    return command_error(
        fmt::format("Failed to update server status: {}", saved.error().display()));
  return resolve(nullptr);
}

Answer handle_disconnect_mcp_server(const CommandCall& call) {
  auto id = call.text("id");
  if (!id) return std::move(id.error());
  AppState& state = call.state();
  // Disconnect has no failure path here; the record is marked disabled whatever the connection's
  // state.
  state.mcp_manager->disconnect_server(*id);
  if (auto saved = McpStorage::set_enabled(*state.db, *id, false); !saved)
    return command_error(
        fmt::format("Failed to update server status: {}", saved.error().display()));
  return resolve(nullptr);
}

Answer handle_get_mcp_server_statuses(const CommandCall& call) {
  ordered_json list = ordered_json::array();
  for (const auto& server : call.state().mcp_manager->statuses()) list.push_back(to_json(server));
  return resolve(std::move(list));
}

Answer handle_execute_mcp_tool(const CommandCall& call) {
  auto tool_call = call.record<MCPToolCall>("call");
  if (!tool_call) return std::move(tool_call.error());
  // The tool result is resolved as is; this handler has no rejection after decoding.
  const McpToolResult result = call.state().mcp_manager->call_tool(
      tool_call->server_id, tool_call->tool_name, tool_call->parameters);
  return resolve(to_json(result));
}

}  // namespace tandri
