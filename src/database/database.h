#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "database/database_error.h"
#include "database/records.h"
#include "database/settings.h"
#include "database/statement.h"
#include "platform/result.h"

struct sqlite3;

namespace tandri {

// The one SQLite connection of the program, behind one mutex. Every storage operation
// holds the mutex from its first statement to its last; only a settings save runs in a
// transaction of its own.
class Database {
 public:
  // Opens (creating when missing) quorvel-tandri/quorvel-tandri.db under the user's data
  // folder and runs the schema statements. The folder and the file are their owner's alone
  // (0700, 0600); ones that others could read are narrowed.
  static Result<std::unique_ptr<Database>, DatabaseError> open();
  // The same, on a given file: for tests and tools. Missing folders and the file are made
  // for their owner alone.
  static Result<std::unique_ptr<Database>, DatabaseError> open_file(
      const std::filesystem::path& file);

  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database();

  const std::filesystem::path& path() const { return path_; }

  // Settings rows (settings_store.cpp). Loading starts from the defaults, applies the
  // stored rows, then fills an empty provider and an empty key. Saving writes seven rows in
  // one transaction; the key rows are stored protected.
  Result<Settings, DatabaseError> get_settings();
  Status<DatabaseError> save_settings(const Settings& settings);

  // Conversations and their messages (conversations.cpp). Lists come most recently
  // updated first; messages oldest first. Deleting removes the messages, then the row.
  Result<std::vector<Conversation>, DatabaseError> list_conversations();
  Result<Conversation, DatabaseError> create_conversation(const std::string& id,
                                                          const std::string& title);
  Status<DatabaseError> update_conversation_title(const std::string& id, const std::string& title);
  Status<DatabaseError> delete_conversation(const std::string& id);
  Result<std::vector<Message>, DatabaseError> get_messages(const std::string& conversation_id);
  // Also moves the conversation's updated_at to the message's time.
  Result<Message, DatabaseError> add_message(const std::string& id,
                                             const std::string& conversation_id,
                                             const std::string& role, const std::string& content);

  // Tasks, their plans and messages (tasks.cpp).
  Result<std::vector<Task>, DatabaseError> list_tasks();
  Result<std::optional<Task>, DatabaseError> get_task(const std::string& id);
  // A new task is "planning", without a plan, at step 0.
  Result<Task, DatabaseError> create_task(const std::string& id, const std::string& title,
                                          const std::string& description,
                                          const std::optional<std::string>& project_path);
  Status<DatabaseError> delete_task(const std::string& id);
  // Also moves the task's updated_at to the message's time.
  Result<TaskMessage, DatabaseError> add_task_message(const std::string& id,
                                                      const std::string& task_id,
                                                      const std::string& role,
                                                      const std::string& content);
  Result<std::vector<TaskMessage>, DatabaseError> get_task_messages(const std::string& task_id);
  // Replaces the whole plan and sets the status to "running".
  Status<DatabaseError> set_task_plan(const std::string& id, const std::vector<PlanStep>& steps);
  // Sets the status of the first step with that number and makes it the current step. A task
  // without a readable plan is left alone, and that is no error.
  Status<DatabaseError> update_step_status(const std::string& id, std::int32_t step,
                                           const std::string& status);
  Status<DatabaseError> update_task_status(const std::string& id, const std::string& status);
  // Marks "failed" every task still "running": at start-up, when no other copy of the app
  // uses the store, those are runs an earlier process never finished.
  Status<DatabaseError> fail_interrupted_tasks();

  // Runs one storage operation on the connection under the mutex. When the mutex is
  // poisoned it fails with Lock and `operation` does not run; an exception escaping
  // `operation` poisons it for good.
  template <class T>
  Result<T, DatabaseError> with_connection(
      const std::function<Result<T, DatabaseError>(sqlite3*)>& operation) {
    std::lock_guard guard(mutex_);
    if (poisoned_) return Err(DatabaseError::lock());
    try {
      return operation(connection_);
    } catch (...) {
      poisoned_ = true;
      return Err(DatabaseError::lock());
    }
  }

  // For tests of the poisoned state.
  void poison_for_testing() {
    std::lock_guard guard(mutex_);
    poisoned_ = true;
  }

 private:
  Database(sqlite3* connection, std::filesystem::path path)
      : connection_(connection), path_(std::move(path)) {}

  std::mutex mutex_;
  bool poisoned_ = false;
  sqlite3* connection_;
  std::filesystem::path path_;
};

}  // namespace tandri
