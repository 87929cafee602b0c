#include "mcp/client_manager.h"

#include <shared_mutex>

namespace tandri {

std::vector<McpServerState> McpClientManager::statuses() const {
  std::shared_lock lock(states_lock_);
  std::vector<McpServerState> out;
  for (const auto& [id, state] : states_) out.push_back(state);
  return out;
}

std::vector<McpTool> McpClientManager::connected_tools() const {
  std::shared_lock lock(states_lock_);
  std::vector<McpTool> out;
  for (const auto& [id, state] : states_) {
    if (state.status != McpServerStatus::Connected) continue;
    out.insert(out.end(), state.tools.begin(), state.tools.end());
  }
  return out;
}

}  // namespace tandri
