#pragma once

#include <memory>

#include "database/database.h"
#include "mcp/client_manager.h"
#include "platform/folder_lock.h"

namespace tandri {

// The state every command handler reaches. Built once at start-up, then only read; its
// members carry their own locks.
struct AppState {
  std::shared_ptr<Database> db;
  std::shared_ptr<McpClientManager> mcp_manager;
  // Held on the data folder while the app runs, so a copy started later knows it is not
  // alone. Absent when the lock file could not be opened.
  std::shared_ptr<FolderLock> data_folder_lock;
};

}  // namespace tandri
