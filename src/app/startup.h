#pragma once

#include <memory>

#include "app/app_state.h"

namespace tandri {

class Database;
class McpClientManager;

// Runs once the main window exists: starts the start-up worker on a detached thread of its
// own, so the window never waits for it.
void app_setup(std::shared_ptr<AppState> state);

// Connects every stored MCP server whose `enabled` flag is set, one after the other in name
// order, and prints each outcome: "Auto-connected MCP server: {name}" on stdout or
// "Failed to auto-connect MCP server '{name}': {reason}" on stderr. A store that cannot be
// read ends it silently. Nothing is retried and nothing is stored.
void auto_connect_mcp_servers(Database& db, McpClientManager& manager);

}  // namespace tandri
