#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mcp/http_client.h"
#include "mcp/limits.h"
#include "mcp/types.h"
#include "platform/runtime.h"

namespace tandri {

// The running program's registry of MCP servers: the connected clients and the per-server
// states, each map behind its own fair read-write lock. No operation holds both locks at
// once. A tool call holds the clients lock for reading for its whole exchange, so adding or
// removing a client waits until the running calls have ended.
class McpClientManager {
 public:
  explicit McpClientManager(McpLimits limits = {}) : limits_(limits) {}

  // Every server state, in the map's order.
  std::vector<McpServerState> statuses() const;
  // Tools of every connected server, for the agent's tool list.
  std::vector<McpTool> connected_tools() const;

  // One whole connection attempt: the state goes Connecting, then Connected with the
  // server's tools, or Error with the reason, which is also the returned error. A record
  // whose `enabled` is false is refused and changes nothing.
  Status<std::string> connect_server(const MCPServerConfig& config);

  // Drops the server's client (nothing is sent to it) and marks its state Disconnected
  // with no tools, when it has one.
  void disconnect_server(const std::string& id);

  // For a deleted record: drops its state, so its tools leave the agent, then its client.
  void forget_server(const std::string& id);

  // Marks an existing state Error with `message`; its tools and name stay.
  void set_server_error(const std::string& id, std::string message);

  // Calls one tool of a connected server under the tool-call limit. Every failure is a
  // text in the result.
  McpToolResult call_tool(const std::string& server_id, const std::string& tool_name,
                          const json& arguments) const;

 private:
  void put_state(McpServerState state);

  const McpLimits limits_;
  mutable FairRwLock clients_lock_;
  std::map<std::string, std::unique_ptr<HttpMcpClient>> clients_;
  mutable FairRwLock states_lock_;
  std::map<std::string, McpServerState> states_;
};

}  // namespace tandri
