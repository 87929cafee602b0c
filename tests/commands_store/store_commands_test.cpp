#include <gtest/gtest.h>

#include "support/app_fixture.h"
#include "support/raw_sql.h"

namespace tandri {
namespace {

class StoreCommands : public ::testing::Test {
 protected:
  testing::AppFixture app_;
  Database& db_ = *app_.state->db;
};

TEST_F(StoreCommands, TaskMessagesAndDelete) {
  ASSERT_TRUE(db_.create_task("t", "T", "D", std::nullopt));
  auto message = db_.add_task_message("m", "t", "user", "hi");
  Answer listed = app_.call("get_task_messages", {{"taskId", "t"}});
  ASSERT_TRUE(listed.ok);
  EXPECT_EQ(dump_compact(listed.value), "[" + dump_compact(to_json(*message)) + "]");

  Answer deleted = app_.call("delete_task", {{"id", "t"}});
  ASSERT_TRUE(deleted.ok);
  EXPECT_TRUE(deleted.value.is_null());
  EXPECT_TRUE(app_.call("delete_task", {{"id", "no-such-task"}}).ok);
  EXPECT_EQ(dump_compact(app_.call("get_task_messages", {{"taskId", "t"}}).value), "[]");
}

TEST_F(StoreCommands, ConversationMessagesAndDelete) {
  ASSERT_TRUE(db_.create_conversation("c", "C"));
  auto message = db_.add_message("m", "c", "assistant", "hello");
  Answer listed = app_.call("get_messages", {{"conversationId", "c"}});
  ASSERT_TRUE(listed.ok);
  EXPECT_EQ(dump_compact(listed.value), "[" + dump_compact(to_json(*message)) + "]");

  Answer deleted = app_.call("delete_conversation", {{"id", "c"}});
  ASSERT_TRUE(deleted.ok);
  EXPECT_TRUE(deleted.value.is_null());
  EXPECT_TRUE(db_.list_conversations()->empty());
  EXPECT_TRUE(testing::query_column(db_, "SELECT id FROM messages").empty());
}

TEST_F(StoreCommands, ArgumentsAreCheckedBeforeTheStore) {
  EXPECT_EQ(app_.call("get_messages", {{"conversation_id", "c"}}).value,
            "invalid args `conversationId` for command `get_messages`: command get_messages "
            "missing required key conversationId");
  EXPECT_EQ(app_.call("delete_task", {{"id", 5}}).value,
            "invalid args `id` for command `delete_task`: invalid type: integer `5`, expected a "
            "string");
  EXPECT_EQ(app_.call("get_task_messages", {{"taskId", nullptr}}).value,
            "invalid args `taskId` for command `get_task_messages`: invalid type: null, expected "
            "a string");
}

TEST_F(StoreCommands, StoreErrorsBecomeCommandErrors) {
  testing::exec_sql(db_, "PRAGMA query_only = ON");
  EXPECT_EQ(dump_compact(app_.call("delete_conversation", {{"id", "c"}}).value),
            R"({"message":"SQLite error: attempt to write a readonly database"})");
  db_.poison_for_testing();
  for (const auto& [name, args] :
       std::vector<std::pair<std::string, json>>{{"delete_task", {{"id", "t"}}},
                                                 {"get_task_messages", {{"taskId", "t"}}},
                                                 {"delete_conversation", {{"id", "c"}}},
                                                 {"get_messages", {{"conversationId", "c"}}}}) {
    Answer answer = app_.call(name, args);
    EXPECT_FALSE(answer.ok) << name;
    EXPECT_EQ(dump_compact(answer.value), R"({"message":"Lock error"})") << name;
  }
}

}  // namespace
}  // namespace tandri
