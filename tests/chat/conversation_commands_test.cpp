/*
 * Tests the conversation and message commands through AppFixture, then the chat-history helpers
 * that turn stored messages into request messages and derive a title. The fixture's ok helper
 * fails the test on any error answer, so most checks read only values. tick sleeps 3 ms between
 * changes because stored times have millisecond resolution, and equal times would hide the
 * newest-first order of list_conversations. The error tests check that bad arguments are refused
 * before anything is written, and that a poisoned store turns every command into the same error
 * object.
 */
#include <gtest/gtest.h>

#include <thread>

#include "chat/chat_history.h"
#include "support/app_fixture.h"
#include "support/raw_sql.h"

namespace tandri {
namespace {

class ConversationCommands : public ::testing::Test {
 protected:
  // Calls a command that must succeed and answers its value.
  ordered_json ok(const std::string& name, const json& args = json::object()) {
    // The value is returned even on failure, so later checks still run and report their own
    // mismatches.
    Answer answer = app_.call(name, args);
    EXPECT_TRUE(answer.ok) << name << ": " << answer.value.dump();
    return answer.value;
  }

  std::string create(const std::string& title) {
    return ok("create_conversation", {{"title", title}})["id"].get<std::string>();
  }

  std::vector<std::string> listed_ids() {
    std::vector<std::string> ids;
    // Ids come in the order list_conversations answers, most recently updated first.
    for (const auto& conversation : ok("list_conversations")) ids.push_back(conversation["id"]);
    return ids;
  }

  // Store times are milliseconds: keep changes apart so their order shows.
  static void tick() { std::this_thread::sleep_for(std::chrono::milliseconds(3)); }

  testing::AppFixture app_;
  // Declared after app_, so the reference is bound only once the app's state exists.
  Database& db_ = *app_.state->db;
};

// Accepts only the lowercase 8-4-4-4-12 hyphenated form whose character at index 14 is 4 and whose
// character at index 19 is one of 8, 9, a or b.
bool is_uuid_v4(const std::string& id) {
  if (id.size() != 36) return false;
  for (std::size_t i = 0; i < id.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash != (id[i] == '-')) return false;
    if (!dash && !std::isxdigit(static_cast<unsigned char>(id[i]))) return false;
    if (!dash && std::isupper(static_cast<unsigned char>(id[i]))) return false;
  }
  return id[14] == '4' && std::string("89ab").find(id[19]) != std::string::npos;
}

TEST_F(ConversationCommands, CreateListRetitleAndOrder) {
  EXPECT_EQ(ok("list_conversations"), ordered_json::array());

  const ordered_json first = ok("create_conversation", {{"title", ""}});
  // An empty title is accepted as given, and the answer holds just id, title and the two times.
  EXPECT_EQ(first.size(), 4u);
  EXPECT_EQ(first["title"], "");
  EXPECT_EQ(first["created_at"], first["updated_at"]);
  EXPECT_TRUE(is_uuid_v4(first["id"])) << first["id"];
  // Keys in record order.
  EXPECT_EQ(first.begin().key(), "id");
  EXPECT_EQ(std::prev(first.end()).key(), "updated_at");
  tick();
  const std::string second = create("Second");
  EXPECT_NE(second, first["id"]);
  // Newest first: the later conversation comes before the earlier one.
  EXPECT_EQ(listed_ids(), (std::vector<std::string>{second, first["id"]}));

  // Retitling moves the conversation to the front.
  tick();
  EXPECT_TRUE(
      ok("update_conversation_title", {{"id", first["id"]}, {"title", "Renamed"}}).is_null());
  const ordered_json listed = ok("list_conversations");
  EXPECT_EQ(listed[0]["id"], first["id"]);
  EXPECT_EQ(listed[0]["title"], "Renamed");
  // The tick before retitling is what makes the update time strictly later than the creation time.
  EXPECT_GT(listed[0]["updated_at"], listed[0]["created_at"]);

  // An id that names nothing changes nothing and is no error.
  EXPECT_TRUE(ok("update_conversation_title", {{"id", "no-such-id"}, {"title", "x"}}).is_null());
  EXPECT_TRUE(ok("delete_conversation", {{"id", "no-such-id"}}).is_null());
  // The whole list, times included, is unchanged, since neither call touched an existing row.
  EXPECT_EQ(ok("list_conversations"), listed);
}

TEST_F(ConversationCommands, MessagesAreAddedInOrderAndMoveTheirConversation) {
  const std::string older = create("Older");
  tick();
  const std::string newer = create("Newer");
  tick();

  const ordered_json message =
      ok("add_message", {{"conversationId", older}, {"role", "system"}, {"content", "Be brief"}});
  EXPECT_TRUE(is_uuid_v4(message["id"]));
  EXPECT_EQ(message["conversation_id"], older);
  EXPECT_EQ(message["role"], "system");  // any role is stored as given
  EXPECT_EQ(message["content"], "Be brief");
  // Message records always come out with their keys in this order.
  const std::vector<std::string> keys = {"id", "conversation_id", "role", "content", "timestamp"};
  std::vector<std::string> written;
  for (auto it = message.begin(); it != message.end(); ++it) written.push_back(it.key());
  EXPECT_EQ(written, keys);

  const ordered_json listed = ok("list_conversations");
  EXPECT_EQ(listed[0]["id"], older);
  // Adding a message sets its conversation's update time to the message's timestamp, which moves
  // the older conversation ahead of the newer one.
  EXPECT_EQ(listed[0]["updated_at"], message["timestamp"]);
  EXPECT_EQ(listed[1]["id"], newer);

  tick();
  ok("add_message", {{"conversationId", older}, {"role", "user"}, {"content", ""}});
  const ordered_json messages = ok("get_messages", {{"conversationId", older}});
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0], message);
  EXPECT_EQ(messages[1]["content"], "");
  // Strictly earlier only because of the tick between the two adds.
  EXPECT_LT(messages[0]["timestamp"], messages[1]["timestamp"]);
  EXPECT_EQ(ok("get_messages", {{"conversationId", "no-such-id"}}), ordered_json::array());

  // Deleting removes the conversation with its messages.
  EXPECT_TRUE(ok("delete_conversation", {{"id", older}}).is_null());
  EXPECT_EQ(ok("get_messages", {{"conversationId", older}}), ordered_json::array());
  EXPECT_EQ(listed_ids(), std::vector<std::string>{newer});
  // Reads the table directly, so any messages left behind without their conversation would show up
  // here even though get_messages answers empty.
  EXPECT_TRUE(testing::query_column(db_, "SELECT id FROM messages").empty());
}

TEST_F(ConversationCommands, AMessageForNoConversationIsRefusedAndNothingStored) {
  const Answer answer = app_.call(
      "add_message", {{"conversationId", "no-such-id"}, {"role", "user"}, {"content", "x"}});
  ASSERT_FALSE(answer.ok);
  // The foreign key on messages refuses the insert, and the store's error text becomes the message
  // of the command error.
  EXPECT_EQ(dump_compact(answer.value),
            R"({"message":"SQLite error: FOREIGN KEY constraint failed"})");
  EXPECT_TRUE(testing::query_column(db_, "SELECT id FROM messages").empty());
}

TEST_F(ConversationCommands, ArgumentsAreCheckedBeforeTheStore) {
  struct Case {
    const char* name;
    json args;
    const char* error;
  };
  const Case cases[] = {
      {"create_conversation", json::object(),
       "invalid args `title` for command `create_conversation`: command create_conversation "
       "missing required key title"},
      {"update_conversation_title",
       {{"id", "c"}, {"title", 1}},
       "invalid args `title` for command `update_conversation_title`: invalid type: integer `1`, "
       "expected a string"},
      {"add_message",
       {{"conversationId", "c"}, {"role", nullptr}, {"content", "x"}},
       "invalid args `role` for command `add_message`: invalid type: null, expected a string"},
      {"add_message",
       {{"conversationId", "c"}, {"role", "user"}},
       "invalid args `content` for command `add_message`: command add_message missing required "
       "key content"},
  };
  for (const auto& c : cases) {
    // Argument errors are plain strings naming both the key and the command, whereas store errors
    // are objects.
    const Answer answer = app_.call(c.name, c.args);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, c.error) << c.name;
  }
  // Nothing was created, which shows that none of the bad calls reached the store.
  EXPECT_TRUE(db_.list_conversations()->empty());
}

TEST_F(ConversationCommands, StoreErrorsBecomeCommandErrors) {
  // After poisoning, each command in the list answers the same lock error object, whatever its
  // arguments.
  db_.poison_for_testing();
  const std::vector<std::pair<std::string, json>> calls = {
      {"list_conversations", json::object()},
      {"create_conversation", {{"title", "t"}}},
      {"update_conversation_title", {{"id", "c"}, {"title", "t"}}},
      {"add_message", {{"conversationId", "c"}, {"role", "user"}, {"content", "x"}}},
  };
  for (const auto& [name, args] : calls) {
    const Answer answer = app_.call(name, args);
    EXPECT_FALSE(answer.ok) << name;
    EXPECT_EQ(dump_compact(answer.value), R"({"message":"Lock error"})") << name;
  }
}

TEST(ChatHistory, StoredMessagesBecomeRequestMessages) {
  const std::vector<Message> stored = {
      {"1", "c", "user", "Hi", 1}, {"2", "c", "assistant", "", 2}, {"3", "c", "user", "Again", 3}};
  // Every stored message converts one to one, keeping its role and content.
  const auto all = to_chat_messages(stored);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[1].role, "assistant");
  EXPECT_EQ(all[2].content, "Again");
  // An empty message stays stored but is never sent.
  const auto sent = to_chat_messages(messages_for_request(stored));
  // The empty assistant message is dropped, which leaves the two user messages in their stored
  // order.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].content, "Hi");
  EXPECT_EQ(sent[1].content, "Again");
}

TEST(ChatHistory, TitleFromFirstMessage) {
  const std::string thirty(30, 'a');
  const std::string two_byte = "\xC3\xA9";  // é
  // A title keeps at most 30 bytes of the message and adds "..." only when something was cut; 31
  // "a"s become 30 "a"s followed by "...".
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"Hello", "Hello"},
      {thirty, thirty},
      {thirty + "b", thirty + "..."},
      // A character that would straddle the 30th byte is left out whole.
      {std::string(29, 'a') + two_byte + "more", std::string(29, 'a') + "..."},
      {std::string(28, 'a') + two_byte + "more", std::string(28, 'a') + two_byte + "..."},
  };
  // With 28 "a"s, the two-byte character ends exactly at byte 30 and fits, so it stays in the
  // title before the ellipsis.
  for (const auto& [content, title] : cases) EXPECT_EQ(title_from_first_message(content), title);
}

}  // namespace
}  // namespace tandri
