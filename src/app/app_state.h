#pragma once

#include <memory>

#include "database/database.h"
#include "mcp/client_manager.h"

namespace tandri {

// The state every command handler reaches. Built once at start-up, then only read; its
// members carry their own locks.
struct AppState {
  std::shared_ptr<Database> db;
  std::shared_ptr<McpClientManager> mcp_manager;
};

}  // namespace tandri
