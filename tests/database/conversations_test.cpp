/*
 * Exercises the conversation and message methods of Database on the database held by an
 * AppFixture: creating, renaming, listing and deleting conversations, adding and reading messages,
 * and the errors each reports. Some cases write rows straight through exec_sql to set timestamps
 * or add rows the methods never make, then read them back through the methods. Error text is
 * compared exactly as display() renders it, so SQLite's constraint wording and DatabaseError's
 * formatting are both pinned here.
 */
#include <gtest/gtest.h>

#include "support/app_fixture.h"
#include "support/raw_sql.h"

namespace tandri {
namespace {

using testing::exec_sql;
using testing::query_column;

class Conversations : public ::testing::Test {
 protected:
  testing::AppFixture app_;
  // app_ is declared first, so it is built before this reference to its database is bound.
  Database& db_ = *app_.state->db;
};

TEST_F(Conversations, CreateListAndRename) {
  EXPECT_TRUE(db_.list_conversations()->empty());
  auto created = db_.create_conversation("c1", "First");
  ASSERT_TRUE(created);
  EXPECT_EQ(created->created_at, created->updated_at);

  // A second create with an existing id fails on the primary key instead of overwriting, whatever
  // the title.
  auto again = db_.create_conversation("c1", "Other");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().display(), "SQLite error: UNIQUE constraint failed: conversations.id");

  ASSERT_TRUE(db_.update_conversation_title("c1", "Renamed"));
  // Renaming an unknown id still succeeds: matching no row is not an error.
  EXPECT_TRUE(db_.update_conversation_title("nobody", "x"));
  auto listed = db_.list_conversations();
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ((*listed)[0].title, "Renamed");
  EXPECT_EQ((*listed)[0].created_at, created->created_at);
}

TEST_F(Conversations, MessagesNeedTheirConversationAndRaiseIt) {
  auto orphan = db_.add_message("m0", "missing", "user", "x");
  ASSERT_FALSE(orphan);
  EXPECT_EQ(orphan.error().display(), "SQLite error: FOREIGN KEY constraint failed");
  EXPECT_TRUE(query_column(db_, "SELECT id FROM messages").empty());

  ASSERT_TRUE(db_.create_conversation("old", "Old"));
  ASSERT_TRUE(db_.create_conversation("new", "New"));
  // Update times of 10 and 20 would list 'new' first; adding a message to 'old' must raise its
  // updated_at to the message's timestamp, which puts it ahead.
  exec_sql(db_, "UPDATE conversations SET updated_at = 10 WHERE id = 'old'");
  exec_sql(db_, "UPDATE conversations SET updated_at = 20 WHERE id = 'new'");
  auto message = db_.add_message("m1", "old", "user", "hello");
  ASSERT_TRUE(message);

  auto listed = db_.list_conversations();
  EXPECT_EQ((*listed)[0].id, "old");
  EXPECT_EQ((*listed)[0].updated_at, message->timestamp);
  auto messages = db_.get_messages("old");
  ASSERT_EQ(messages->size(), 1u);
  // Comparing the JSON forms checks every field read back against what add_message returned.
  EXPECT_EQ(dump_compact(to_json((*messages)[0])), dump_compact(to_json(*message)));
}

TEST_F(Conversations, MessagesComeOldestFirst) {
  ASSERT_TRUE(db_.create_conversation("c", "C"));
  // Rows go in out of timestamp order, so the result's order comes from sorting on timestamp, not
  // from insertion.
  exec_sql(db_,
           "INSERT INTO messages VALUES ('late', 'c', 'user', 'b', 300), "
           "('early', 'c', 'assistant', 'a', 100), ('middle', 'c', 'user', 'm', 200)");
  auto messages = db_.get_messages("c");
  ASSERT_EQ(messages->size(), 3u);
  EXPECT_EQ((*messages)[0].id, "early");
  EXPECT_EQ((*messages)[2].id, "late");
  EXPECT_TRUE(db_.get_messages("none")->empty());
}

TEST_F(Conversations, DeleteTakesMessagesAlongAndSoDoesTheCascade) {
  ASSERT_TRUE(db_.create_conversation("a", "A"));
  ASSERT_TRUE(db_.create_conversation("b", "B"));
  ASSERT_TRUE(db_.add_message("a1", "a", "user", "x"));
  ASSERT_TRUE(db_.add_message("b1", "b", "user", "y"));
  ASSERT_TRUE(db_.delete_conversation("a"));
  // Deleting an id that is already gone still succeeds.
  EXPECT_TRUE(db_.delete_conversation("a"));
  EXPECT_TRUE(db_.get_messages("a")->empty());
  // Deleting in raw SQL, without the method, still removes b's message, so the messages table
  // cascades on delete.
  exec_sql(db_, "DELETE FROM conversations WHERE id = 'b'");
  EXPECT_TRUE(query_column(db_, "SELECT id FROM messages").empty());
  EXPECT_TRUE(db_.list_conversations()->empty());
}

TEST_F(Conversations, UndecodableRowsFailTheWholeList) {
  ASSERT_TRUE(db_.create_conversation("good", "G"));
  // The text 'soon' where a timestamp is expected cannot decode, so this one bad row fails the
  // whole list rather than being skipped.
  exec_sql(db_, "INSERT INTO conversations VALUES ('bad', 'B', 'soon', 1)");
  auto listed = db_.list_conversations();
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().kind, DatabaseError::Kind::Sqlite);

  // After poison_for_testing, reads and writes alike fail with the lock error rather than a SQLite
  // error.
  db_.poison_for_testing();
  EXPECT_EQ(db_.get_messages("good").error().display(), "Lock error");
  EXPECT_EQ(db_.add_message("m", "good", "user", "x").error().display(), "Lock error");
}

}  // namespace
}  // namespace tandri
