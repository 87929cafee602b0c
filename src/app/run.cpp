#include "app/run.h"

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "mcp/storage.h"

namespace tandri {

namespace {

constexpr const char* kLockFileName = "quorvel-tandri.lock";

// Takes the lock on the store's folder. A copy that finds itself alone ends the runs that
// earlier processes left "running" (killed, or crashed): nothing will ever finish them.
// Without the lock the app still runs, but sweeps nothing.
std::shared_ptr<FolderLock> take_data_folder_lock(Database& db) {
  auto lock = FolderLock::acquire(db.path().parent_path(), kLockFileName);
  if (!lock) return nullptr;
  if (lock->alone()) (void)db.fail_interrupted_tasks();
  (void)lock->share();
  return std::make_shared<FolderLock>(std::move(*lock));
}

}  // namespace

void fatal_stop(std::string_view message) {
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::_Exit(101);
}

Result<std::shared_ptr<AppState>, std::string> build_app_state() {
  auto db = Database::open();
  if (!db) return Err(fmt::format("Failed to initialize database: {}", db.error().diagnostic()));
  if (auto table = McpStorage::init_table(**db); !table)
    return Err(fmt::format("Failed to create MCP tables: {}", table.error().diagnostic()));
  auto state = std::make_shared<AppState>();
  state->mcp_manager = std::make_shared<McpClientManager>();
  state->data_folder_lock = take_data_folder_lock(**db);
  state->db = std::shared_ptr<Database>(std::move(*db));
  return state;
}

int run(const ShellMain& shell) {
  auto state = build_app_state();
  if (!state) fatal_stop(state.error());
  const int status = shell(std::move(*state));
  // Command tasks may still be running on the pool: end the process here rather than
  // run static destructors under their feet. Every store write is already committed.
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace tandri
