/*
 * Drives the task commands through AppFixture::call, which answers an ok flag and a JSON value,
 * and checks the task records they create, fetch and list. Each test builds its own fixture, so
 * the store starts empty and list sizes count only the tasks that test creates. The second test
 * makes the store unusable partway through to see how a store failure reaches the caller.
 */
#include <gtest/gtest.h>

#include "support/app_fixture.h"

namespace tandri {
namespace {

using testing::AppFixture;

TEST(TaskCommands, CreateGetAndList) {
  AppFixture app;
  Answer empty = app.call("list_tasks");
  ASSERT_TRUE(empty.ok);
  EXPECT_EQ(empty.value, ordered_json::array());

  Answer created = app.call(
      "create_task", {{"title", "Fix"}, {"description", "Fix it"}, {"projectPath", "/tmp/p"}});
  ASSERT_TRUE(created.ok) << created.value.dump();
  const ordered_json& task = created.value;
  // Only the length is pinned: 36 characters is the hyphenated UUID form.
  EXPECT_EQ(task["id"].get<std::string>().size(), 36u);
  EXPECT_EQ(task["title"], "Fix");
  EXPECT_EQ(task["description"], "Fix it");
  EXPECT_EQ(task["status"], "planning");
  EXPECT_TRUE(task["plan"].is_null());
  EXPECT_EQ(task["current_step"], 0);
  EXPECT_EQ(task["project_path"], "/tmp/p");
  // A new task is stamped once, so its creation and update times are equal.
  EXPECT_EQ(task["created_at"], task["updated_at"]);

  Answer second =
      app.call("create_task", {{"title", "Fix"}, {"description", ""}, {"projectPath", nullptr}});
  ASSERT_TRUE(second.ok);
  EXPECT_TRUE(second.value["project_path"].is_null());
  EXPECT_NE(second.value["id"], task["id"]);

  Answer fetched = app.call("get_task", {{"id", task["id"]}});
  ASSERT_TRUE(fetched.ok);
  EXPECT_EQ(fetched.value, task);
  // An unknown id is a successful call whose value is null, not an error.
  Answer none = app.call("get_task", {{"id", "nope"}});
  ASSERT_TRUE(none.ok);
  EXPECT_TRUE(none.value.is_null());

  Answer listed = app.call("list_tasks");
  ASSERT_TRUE(listed.ok);
  EXPECT_EQ(listed.value.size(), 2u);
}

TEST(TaskCommands, ArgumentAndStoreErrors) {
  AppFixture app;
  Answer missing = app.call("create_task", {{"title", "x"}});
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.value,
            "invalid args `description` for command `create_task`: command create_task missing "
            "required key description");
  // A number where a string id is expected fails argument checking. Only the kind of the error (a
  // string) is pinned here, not its wording.
  Answer wrong = app.call("get_task", {{"id", 5}});
  EXPECT_FALSE(wrong.ok);
  EXPECT_TRUE(wrong.value.is_string());

  // Once poisoned, store calls fail. The command error is then an object with a message, unlike
  // the plain-string argument errors above.
  app.state->db->poison_for_testing();
  Answer locked = app.call("list_tasks");
  EXPECT_FALSE(locked.ok);
  EXPECT_EQ(locked.value, (ordered_json{{"message", "Lock error"}}));
}

}  // namespace
}  // namespace tandri
