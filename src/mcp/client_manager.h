#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "mcp/types.h"
#include "platform/runtime.h"

namespace tandri {

// The connected MCP clients and the per-server states, each map behind its own lock.
// Connections are made by the MCP client; until it is built the manager holds only states.
class McpClientManager {
 public:
  McpClientManager() = default;

  // Every server state, in the map's order.
  std::vector<McpServerState> statuses() const;
  // Tools of every connected server, for the agent's tool list.
  std::vector<McpTool> connected_tools() const;

 private:
  mutable FairRwLock states_lock_;
  std::map<std::string, McpServerState> states_;
};

}  // namespace tandri
