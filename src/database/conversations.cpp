// Conversations and their chat messages.
#include "database/database.h"
#include "database/query.h"
#include "platform/clock.h"

namespace tandri {
namespace {

// Columns are read by position, in the order of list_conversations' SELECT: id, title, created_at,
// updated_at. A failed read of any column makes finish fail the whole row.
Result<Conversation, DatabaseError> read_conversation(const Statement& row) {
  RowReader r(row);
  Conversation conversation{r.text(0), r.text(1), r.integer(2), r.integer(3)};
  return r.finish(std::move(conversation));
}

// Columns are read by position, in the order of get_messages' SELECT: id, conversation_id, role,
// content, timestamp.
Result<Message, DatabaseError> read_message(const Statement& row) {
  RowReader r(row);
  Message message{r.text(0), r.text(1), r.text(2), r.text(3), r.integer(4)};
  return r.finish(std::move(message));
}

}  // namespace

Result<std::vector<Conversation>, DatabaseError> Database::list_conversations() {
  return with_connection<std::vector<Conversation>>([](sqlite3* connection) {
    return query_rows(connection,
                      "SELECT id, title, created_at, updated_at\n"
                      "             FROM conversations\n"
                      "             ORDER BY updated_at DESC",
                      read_conversation);
  });
}

Result<Conversation, DatabaseError> Database::create_conversation(const std::string& id,
                                                                  const std::string& title) {
  return with_connection<Conversation>(
      [&](sqlite3* connection) -> Result<Conversation, DatabaseError> {
        // A single clock reading fills both created_at and updated_at, so a new conversation
        // starts with them equal. The returned record therefore matches the stored row without
        // reading it back.
        const std::int64_t now = now_millis();
        auto inserted = execute(
            connection,
            "INSERT INTO conversations (id, title, created_at, updated_at) VALUES (?1, ?2, ?3, ?4)",
            id, title, now, now);
        if (!inserted) return Err(inserted.error());
        return Conversation{id, title, now, now};
      });
}

Status<DatabaseError> Database::update_conversation_title(const std::string& id,
                                                          const std::string& title) {
  return with_connection<Unit>([&](sqlite3* connection) {
    // Renaming also moves updated_at to now, so the renamed conversation comes first in
    // list_conversations.
    return execute(connection, "UPDATE conversations SET title = ?1, updated_at = ?2 WHERE id = ?3",
                   title, now_millis(), id);
  });
}

Status<DatabaseError> Database::delete_conversation(const std::string& id) {
  return with_connection<Unit>([&](sqlite3* connection) -> Status<DatabaseError> {
    // Messages are deleted before their conversation. If this first statement fails, its error is
    // returned at once and the conversation row is not touched. The two deletes are separate
    // statements, not one transaction.
    if (auto messages = execute(connection, "DELETE FROM messages WHERE conversation_id = ?1", id);
        !messages)
      return messages;
    return execute(connection, "DELETE FROM conversations WHERE id = ?1", id);
  });
}

Result<std::vector<Message>, DatabaseError> Database::get_messages(
    const std::string& conversation_id) {
  return with_connection<std::vector<Message>>([&](sqlite3* connection) {
    // Timestamps are in milliseconds. Messages sharing the same millisecond have no defined order
    // among themselves.
    return query_rows(connection,
                      "SELECT id, conversation_id, role, content, timestamp\n"
                      "             FROM messages\n"
                      "             WHERE conversation_id = ?1\n"
                      "             ORDER BY timestamp ASC",
                      read_message, conversation_id);
  });
}

Result<Message, DatabaseError> Database::add_message(const std::string& id,
                                                     const std::string& conversation_id,
                                                     const std::string& role,
                                                     const std::string& content) {
  return with_connection<Message>([&](sqlite3* connection) -> Result<Message, DatabaseError> {
    // One time stamps the message and touches the conversation, so a conversation's updated_at
    // follows its newest message. The insert and the touch are separate statements: when the touch
    // fails, the inserted message stays stored but an error is returned.
    const std::int64_t now = now_millis();
    auto inserted = execute(connection,
                            "INSERT INTO messages (id, conversation_id, role, content, timestamp)\n"
                            "             VALUES (?1, ?2, ?3, ?4, ?5)",
                            id, conversation_id, role, content, now);
    if (!inserted) return Err(inserted.error());
    auto touched = execute(connection, "UPDATE conversations SET updated_at = ?1 WHERE id = ?2",
                           now, conversation_id);
    if (!touched) return Err(touched.error());
    // Built from the arguments and the time used above, so the caller gets the row as written
    // without a second query.
    return Message{id, conversation_id, role, content, now};
  });
}

}  // namespace tandri
