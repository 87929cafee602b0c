// Tasks, their plans and step states, and their messages.
#include "database/database.h"
#include "database/query.h"
#include "platform/clock.h"

namespace tandri {
namespace {

// The column order here is the index order read_task uses. The trailing newline lets each caller
// append its FROM clause.
constexpr const char* kTaskColumns =
    "SELECT id, title, description, status, plan, current_step, project_path, created_at, "
    "updated_at\n";

Result<Task, DatabaseError> read_task(const Statement& row) {
  RowReader r(row);
  const auto plan_text = r.optional_text(4);  // the plan first: its error is the one reported
  Task task;
  // A NULL plan and a plan that does not parse both leave the task without a plan instead of
  // failing the row.
  task.plan = plan_text ? parse_plan_json(*plan_text) : std::nullopt;
  task.id = r.text(0);
  task.title = r.text(1);
  task.description = r.text(2);
  task.status = r.text(3);
  task.current_step = r.integer32(5);
  task.project_path = r.optional_text(6);
  task.created_at = r.integer(7);
  task.updated_at = r.integer(8);
  return r.finish(std::move(task));
}

Result<TaskMessage, DatabaseError> read_task_message(const Statement& row) {
  RowReader r(row);
  // The brace order follows TaskMessage's fields and the SELECT's column order in
  // get_task_messages; changing either alone would put columns into the wrong fields.
  TaskMessage message{r.text(0), r.text(1), r.text(2), r.text(3), r.integer(4)};
  return r.finish(std::move(message));
}

}  // namespace

Result<std::vector<Task>, DatabaseError> Database::list_tasks() {
  return with_connection<std::vector<Task>>([](sqlite3* connection) {
    // Most recently touched tasks come first; adding a message and every status or plan change
    // move updated_at.
    return query_rows(connection,
                      std::string(kTaskColumns) +
                          "             FROM tasks\n"
                          "             ORDER BY updated_at DESC",
                      read_task);
  });
}

Result<std::optional<Task>, DatabaseError> Database::get_task(const std::string& id) {
  return with_connection<std::optional<Task>>(
      [&](sqlite3* connection) -> Result<std::optional<Task>, DatabaseError> {
        auto statement = Statement::prepare(
            connection, std::string(kTaskColumns) + "             FROM tasks WHERE id = ?1");
        if (!statement) return Err(statement.error());
        if (auto bound = statement->bind(1, id); !bound) return Err(bound.error());
        auto row = statement->step();
        if (!row) return Err(row.error());
        // No matching row gives an empty result, not an error; only the first matching row is
        // read.
        if (!*row) return std::optional<Task>();
        auto task = read_task(*statement);
        if (!task) return Err(task.error());
        return std::optional<Task>(std::move(*task));
      });
}

Result<Task, DatabaseError> Database::create_task(const std::string& id, const std::string& title,
                                                  const std::string& description,
                                                  const std::optional<std::string>& project_path) {
  return with_connection<Task>([&](sqlite3* connection) -> Result<Task, DatabaseError> {
    const std::int64_t now = now_millis();
    auto inserted = execute(connection,
                            "INSERT INTO tasks (id, title, description, status, current_step, "
                            "project_path, created_at, updated_at)\n"
                            "             VALUES (?1, ?2, ?3, 'planning', 0, ?4, ?5, ?6)",
                            id, title, description, project_path, now, now);
    if (!inserted) return Err(inserted.error());
    // Built from the arguments and the same now value rather than read back, so created_at and
    // updated_at are equal. A new task starts in 'planning' at step 0 with no plan.
    return Task{id, title, description, "planning", std::nullopt, 0, project_path, now, now};
  });
}

Status<DatabaseError> Database::delete_task(const std::string& id) {
  return with_connection<Unit>([&](sqlite3* connection) -> Status<DatabaseError> {
    // The messages are removed before the task; if that delete fails, the task is left in place.
    if (auto messages = execute(connection, "DELETE FROM task_messages WHERE task_id = ?1", id);
        !messages)
      return messages;
    return execute(connection, "DELETE FROM tasks WHERE id = ?1", id);
  });
}

Result<TaskMessage, DatabaseError> Database::add_task_message(const std::string& id,
                                                              const std::string& task_id,
                                                              const std::string& role,
                                                              const std::string& content) {
  return with_connection<TaskMessage>(
      [&](sqlite3* connection) -> Result<TaskMessage, DatabaseError> {
        const std::int64_t now = now_millis();
        auto inserted =
            execute(connection,
                    "INSERT INTO task_messages (id, task_id, role, content, timestamp)\n"
                    "             VALUES (?1, ?2, ?3, ?4, ?5)",
                    id, task_id, role, content, now);
        if (!inserted) return Err(inserted.error());
        // Stamps the task with the message's own timestamp, which moves it up in list_tasks. An
        // UPDATE that matches no task succeeds with no rows changed.
        auto touched =
            execute(connection, "UPDATE tasks SET updated_at = ?1 WHERE id = ?2", now, task_id);
        if (!touched) return Err(touched.error());
        return TaskMessage{id, task_id, role, content, now};
      });
}

Result<std::vector<TaskMessage>, DatabaseError> Database::get_task_messages(
    const std::string& task_id) {
  return with_connection<std::vector<TaskMessage>>([&](sqlite3* connection) {
    // Oldest first; messages with equal timestamps come back in no fixed order.
    return query_rows(connection,
                      "SELECT id, task_id, role, content, timestamp\n"
                      "             FROM task_messages\n"
                      "             WHERE task_id = ?1\n"
                      "             ORDER BY timestamp ASC",
                      read_task_message, task_id);
  });
}

Status<DatabaseError> Database::set_task_plan(const std::string& id,
                                              const std::vector<PlanStep>& steps) {
  const std::string plan = plan_to_text(steps);
  return with_connection<Unit>([&](sqlite3* connection) {
    // Storing a plan also moves the task to 'running'; current_step is left as it was.
    return execute(connection,
                   "UPDATE tasks SET plan = ?1, status = 'running', updated_at = ?2 WHERE id = ?3",
                   plan, now_millis(), id);
  });
}

Status<DatabaseError> Database::update_step_status(const std::string& id, std::int32_t step,
                                                   const std::string& status) {
  // A read-modify-write: the stored plan text is read, one step's status is changed, and the plan
  // is written back with current_step. The inner scope finalizes the SELECT before the UPDATE
  // runs.
  return with_connection<Unit>([&](sqlite3* connection) -> Status<DatabaseError> {
    const std::int64_t now = now_millis();
    std::string plan_text;
    {
      auto select = Statement::prepare(connection, "SELECT plan FROM tasks WHERE id = ?1");
      if (!select) return Err(select.error());
      if (auto bound = select->bind(1, id); !bound) return bound;
      auto row = select->step();
      if (!row) return Err(row.error());
      // A failed bind or step is reported above like any engine error; no such task, or no
      // plan stored as text, means there is nothing to update.
      if (!*row) return Unit{};
      auto text = select->optional_text(0);
      if (!text || !*text) return Unit{};
      plan_text = std::move(**text);
    }
    auto plan = parse_plan_json(plan_text);
    // A plan that does not parse leaves both the plan and current_step unchanged, and still
    // reports success.
    if (!plan) return Unit{};
    // Only the first entry carrying that step number changes. Example: steps 1, 2, 3 with step = 2
    // and "done" mark step 2 done and set current_step to 2. With step = 7, the plan is rewritten
    // unchanged but current_step still becomes 7.
    for (auto& entry : *plan) {
      if (entry.step == step) {
        entry.status = status;
        break;
      }
    }
    // plan_to_text reserializes the whole plan, so the stored text takes its compact form even for
    // steps left alone.
    return execute(connection,
                   "UPDATE tasks SET plan = ?1, current_step = ?2, updated_at = ?3 WHERE id = ?4",
                   plan_to_text(*plan), step, now, id);
  });
}

Status<DatabaseError> Database::update_task_status(const std::string& id,
                                                   const std::string& status) {
  return with_connection<Unit>([&](sqlite3* connection) {
    // Any status text is accepted; the plan and current_step are not touched.
    return execute(connection, "UPDATE tasks SET status = ?1, updated_at = ?2 WHERE id = ?3",
                   status, now_millis(), id);
  });
}

Status<DatabaseError> Database::fail_interrupted_tasks() {
  return with_connection<Unit>([](sqlite3* connection) {
    // Every task whose status is 'running' becomes 'failed', all stamped with one time; tasks in
    // any other status, 'planning' included, are left alone.
    return execute(connection,
                   "UPDATE tasks SET status = 'failed', updated_at = ?1 WHERE status = 'running'",
                   now_millis());
  });
}

}  // namespace tandri
