/*
 * Checks the task methods of Database on the fixture's database, which SetUp seeds with task 't'
 * in status planning. A plan is stored as JSON text in one column, and set_task_plan and
 * update_step_status rewrite that text in the normalized object form. update_step_status also sets
 * current_step to the number it is given. Updates and deletes of missing rows succeed, while rows
 * that cannot decode fail reads. The last case runs sixteen threads of step updates to check that
 * each update is one whole read-modify-write.
 */
#include <gtest/gtest.h>

#include <thread>

#include "support/app_fixture.h"
#include "support/raw_sql.h"

namespace tandri {
namespace {

using testing::exec_sql;
using testing::query_column;

class Tasks : public ::testing::Test {
 protected:
  // Every case starts with task 't' created with no project path; a failed create stops the case.
  void SetUp() override { ASSERT_TRUE(db_.create_task("t", "Title", "Do it", std::nullopt)); }

  // Reads one column of 't' as SQL text, with NULL as the string 'NULL'; at(0) throws if the row
  // is gone.
  std::string column(const std::string& name) {
    return query_column(db_, "SELECT " + name + " FROM tasks WHERE id = 't'")
        .at(0)
        .value_or("NULL");
  }

  testing::AppFixture app_;
  Database& db_ = *app_.state->db;
};

TEST_F(Tasks, CreateAndRead) {
  auto task = db_.get_task("t");
  ASSERT_TRUE(task && *task);
  EXPECT_EQ((*task)->status, "planning");
  EXPECT_FALSE((*task)->plan);
  EXPECT_FALSE((*task)->project_path);
  EXPECT_EQ((*task)->created_at, (*task)->updated_at);
  // An absent project path is stored as SQL NULL, not as empty text.
  EXPECT_EQ(column("project_path"), "NULL");

  auto with_path = db_.create_task("p", "P", "D", std::string("/home/me/project"));
  ASSERT_TRUE(with_path);
  EXPECT_EQ(dump_compact(to_json(*with_path)), dump_compact(to_json(**db_.get_task("p"))));

  auto duplicate = db_.create_task("t", "Other", "Other", std::nullopt);
  ASSERT_FALSE(duplicate);
  EXPECT_EQ(duplicate.error().display(), "SQLite error: UNIQUE constraint failed: tasks.id");
  // The refused duplicate left the first task as it was, and an unknown id reads as an empty
  // optional, not an error.
  EXPECT_EQ((*db_.get_task("t"))->title, "Title");
  EXPECT_FALSE(*db_.get_task("nobody"));
}

TEST_F(Tasks, PlanAndStepStates) {
  exec_sql(db_, "UPDATE tasks SET current_step = 4 WHERE id = 't'");
  // Setting a plan moves the status to running but leaves current_step as it was, here 4.
  ASSERT_TRUE(db_.set_task_plan(
      "t", {{1, "one", "pending"}, {2, "two", "pending"}, {3, "three", "pending"}}));
  EXPECT_EQ(column("status"), "running");
  EXPECT_EQ(column("current_step"), "4");
  EXPECT_EQ(column("plan"), R"([{"step":1,"description":"one","status":"pending"},)"
                            R"({"step":2,"description":"two","status":"pending"},)"
                            R"({"step":3,"description":"three","status":"pending"}])");

  // Only step 2 changes, and current_step becomes the number given.
  ASSERT_TRUE(db_.update_step_status("t", 2, "running"));
  auto plan = *(*db_.get_task("t"))->plan;
  EXPECT_EQ(plan[0].status, "pending");
  EXPECT_EQ(plan[1].status, "running");
  EXPECT_EQ(plan[2].status, "pending");
  EXPECT_EQ(column("current_step"), "2");
  EXPECT_EQ(column("status"), "running");

  // An unknown step leaves the steps alone but still normalizes the text and moves on.
  exec_sql(
      db_,
      R"(UPDATE tasks SET plan = '[[2,"a","x"],{"step":2,"description":"b","status":"y","z":1}]' WHERE id = 't')");
  ASSERT_TRUE(db_.update_step_status("t", 7, "running"));
  EXPECT_EQ(
      column("plan"),
      R"([{"step":2,"description":"a","status":"x"},{"step":2,"description":"b","status":"y"}])");
  EXPECT_EQ(column("current_step"), "7");
  // Of two steps with one number, only the first changes.
  ASSERT_TRUE(db_.update_step_status("t", 2, "completed"));
  EXPECT_EQ(
      column("plan"),
      R"([{"step":2,"description":"a","status":"completed"},{"step":2,"description":"b","status":"y"}])");

  // An empty plan is stored as [] rather than NULL.
  ASSERT_TRUE(db_.set_task_plan("t", {}));
  EXPECT_EQ(column("plan"), "[]");
}

TEST_F(Tasks, StepUpdateWithoutReadablePlanTouchesNothing) {
  exec_sql(db_, "UPDATE tasks SET updated_at = 1 WHERE id = 't'");
  // A NULL, non-JSON or blob plan makes the update succeed while writing nothing, not even
  // updated_at or current_step.
  for (const char* plan : {"NULL", "'not json'", "X'5B5D'"}) {
    exec_sql(db_, std::string("UPDATE tasks SET plan = ") + plan + " WHERE id = 't'");
    EXPECT_TRUE(db_.update_step_status("t", 1, "running")) << plan;
    EXPECT_EQ(column("updated_at"), "1") << plan;
    EXPECT_EQ(column("current_step"), "0") << plan;
  }
  // An unknown task id succeeds too.
  EXPECT_TRUE(db_.update_step_status("nobody", 1, "running"));
  // An unparsable plan still leaves the task readable, without a plan.
  exec_sql(db_, "UPDATE tasks SET plan = 'not json' WHERE id = 't'");
  auto task = db_.get_task("t");
  ASSERT_TRUE(task && *task);
  EXPECT_FALSE((*task)->plan);
}

TEST_F(Tasks, MessagesStatusListAndDelete) {
  auto orphan = db_.add_task_message("m0", "missing", "user", "x");
  ASSERT_FALSE(orphan);
  EXPECT_EQ(orphan.error().display(), "SQLite error: FOREIGN KEY constraint failed");

  ASSERT_TRUE(db_.create_task("other", "O", "D", std::nullopt));
  // Times 10 and 20 list 'other' first until the message raises the updated_at of 't' to its
  // timestamp.
  exec_sql(db_, "UPDATE tasks SET updated_at = 10 WHERE id = 't'");
  exec_sql(db_, "UPDATE tasks SET updated_at = 20 WHERE id = 'other'");
  auto message = db_.add_task_message("m1", "t", "user", "go");
  ASSERT_TRUE(message);
  auto listed = db_.list_tasks();
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0].id, "t");
  EXPECT_EQ((*listed)[0].updated_at, message->timestamp);
  auto messages = db_.get_task_messages("t");
  ASSERT_EQ(messages->size(), 1u);
  EXPECT_EQ(dump_compact(to_json((*messages)[0])), dump_compact(to_json(*message)));

  // Status text is stored as given, with no check against a set of values.
  ASSERT_TRUE(db_.update_task_status("t", "whatever"));
  EXPECT_EQ(column("status"), "whatever");
  EXPECT_TRUE(db_.update_task_status("nobody", "x"));

  ASSERT_TRUE(db_.delete_task("t"));
  // A second delete of the same id still succeeds.
  EXPECT_TRUE(db_.delete_task("t"));
  EXPECT_TRUE(db_.get_task_messages("t")->empty());
  ASSERT_TRUE(db_.add_task_message("m2", "other", "user", "x"));
  // A delete in raw SQL also removes the messages of 'other', so task_messages cascades on delete.
  exec_sql(db_, "DELETE FROM tasks WHERE id = 'other'");
  EXPECT_TRUE(query_column(db_, "SELECT id FROM task_messages").empty());
  EXPECT_TRUE(db_.list_tasks()->empty());
}

TEST_F(Tasks, UndecodableRowFailsTheList) {
  // 2147483648 is one past the 32-bit range, so the row cannot decode: the list fails, and
  // get_task returns an error instead of an empty optional.
  exec_sql(db_, "UPDATE tasks SET current_step = 2147483648 WHERE id = 't'");
  auto listed = db_.list_tasks();
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().kind, DatabaseError::Kind::Sqlite);
  EXPECT_FALSE(db_.get_task("t"));

  db_.poison_for_testing();
  EXPECT_EQ(db_.update_step_status("t", 1, "x").error().display(), "Lock error");
  EXPECT_EQ(db_.create_task("n", "n", "n", std::nullopt).error().display(), "Lock error");
}

// Step updates from many threads are each one read-modify-write: none is lost.
TEST_F(Tasks, ConcurrentStepUpdatesLoseNothing) {
  std::vector<PlanStep> steps;
  // Sixteen steps with one thread each; an update lost to a racing write would leave its step
  // pending.
  for (int i = 1; i <= 16; ++i) steps.push_back({i, "step", "pending"});
  ASSERT_TRUE(db_.set_task_plan("t", steps));
  std::vector<std::thread> threads;
  for (int i = 1; i <= 16; ++i) {
    threads.emplace_back([this, i] {
      EXPECT_TRUE(db_.update_step_status("t", i, "completed"));
      // Reads between the writes must not fail either.
      EXPECT_TRUE(db_.get_task("t"));
    });
  }
  for (auto& thread : threads) thread.join();
  const auto task = db_.get_task("t");
  for (const auto& step : *(*task)->plan) EXPECT_EQ(step.status, "completed");
}

}  // namespace
}  // namespace tandri
