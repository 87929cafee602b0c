/*
 * Connects the stored MCP servers at start-up without holding up the window. app_setup hands the
 * shared state to a new thread, whose lambda owns its own copy of the state pointer. That thread
 * then walks the stored server list once.
 */
#include "app/startup.h"

#include <cstdio>

#include <fmt/format.h>

#include "mcp/storage.h"
#include "platform/runtime.h"

namespace tandri {

void auto_connect_mcp_servers(Database& db, McpClientManager& manager) {
  auto servers = McpStorage::list_servers(db);
  if (!servers) return;
  for (const auto& server : *servers) {
    if (!server.enabled) continue;
    if (auto connected = manager.connect_server(server); connected) {
      fmt::print(stdout, "Auto-connected MCP server: {}\n", server.name);
      std::fflush(stdout);
    } else {
      fmt::print(stderr, "Failed to auto-connect MCP server '{}': {}\n", server.name,
                 connected.error());
    }
  }
}

void app_setup(std::shared_ptr<AppState> state) {
  auto thread = start_thread(
      [state = std::move(state)] { auto_connect_mcp_servers(*state->db, *state->mcp_manager); });
  // If the thread cannot start, no server is connected and start-up goes on.
  if (!thread) {
    fmt::print(stderr, "Failed to auto-connect MCP servers: cannot start a thread: {}\n",
               thread.error());
    return;
  }
  // Nothing joins the detached thread; the captured shared_ptr keeps the store and manager alive
  // while it runs.
  thread->detach();
}

}  // namespace tandri
