/*
 * Backs the test fixture: a window that records each emitted event under a lock, and an app state
 * opened on a new database file in a temporary folder. Commands go through the dispatcher, and the
 * caller waits on a future for the answer.
 */
#include "support/app_fixture.h"

#include <stdexcept>

#include "mcp/storage.h"

namespace tandri::testing {

bool RecordingWindow::emit(std::string_view event, const ordered_json& payload) {
  std::lock_guard lock(mutex_);
  events_.emplace_back(std::string(event), payload);
  return true;
}

std::vector<std::pair<std::string, ordered_json>> RecordingWindow::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

// Opens the database and creates the MCP table before building the state; any failure throws, so a
// test never runs on a half-built store.
AppFixture::AppFixture() {
  auto db = Database::open_file(dir_ / "quorvel-tandri.db");
  if (!db) throw std::runtime_error(db.error().display());
  if (auto table = McpStorage::init_table(**db); !table)
    throw std::runtime_error(table.error().display());
  state = std::make_shared<AppState>();
  state->db = std::shared_ptr<Database>(std::move(*db));
  state->mcp_manager = std::make_shared<McpClientManager>();
}

Answer AppFixture::call(const std::string& name, const json& args, bool* found) {
  // The callback holds the promise by shared ownership, so the promise outlives this frame
  // whenever the answer arrives. When invoke finds no handler, the future is not awaited and a
  // not-found answer is returned instead.
  auto promise = std::make_shared<std::promise<Answer>>();
  auto future = promise->get_future();
  bool served = invoke(state, name, args, window,
                       [promise](Answer answer) { promise->set_value(std::move(answer)); });
  if (found) *found = served;
  if (!served) return not_found_answer(name);
  return future.get();
}

}  // namespace tandri::testing
