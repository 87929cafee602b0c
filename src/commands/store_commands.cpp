/*
 * Handles the page's task and conversation store calls. Each one reads its text arguments, calls
 * one database method, and lets a shared helper turn the result into an Answer. New conversation
 * and message ids are made here as version 4 UUIDs.
 */
#include "commands/store_commands.h"

#include "app/app_state.h"
#include "platform/uuid.h"

namespace tandri {
namespace {

// A store error reaches the page as its display text.
template <class T>
Answer answer(const Result<T, DatabaseError>& result) {
  if (!result) return command_error(result.error().display());
  // A Unit result resolves with null; any other value resolves with its JSON form.
  if constexpr (std::is_same_v<T, Unit>) {
    return resolve(nullptr);
  } else {
    return resolve(to_json(*result));
  }
}

}  // namespace

Answer handle_delete_task(const CommandCall& call) {
  auto id = call.text("id");
  if (!id) return std::move(id.error());
  return answer(call.state().db->delete_task(*id));
}

Answer handle_get_task_messages(const CommandCall& call) {
  // Parent ids of child records come under camelCase keys, unlike the plain "id" used by the
  // record's own commands.
  auto task_id = call.text("taskId");
  if (!task_id) return std::move(task_id.error());
  return answer(call.state().db->get_task_messages(*task_id));
}

Answer handle_list_conversations(const CommandCall& call) {
  return answer(call.state().db->list_conversations());
}

Answer handle_create_conversation(const CommandCall& call) {
  auto title = call.text("title");
  if (!title) return std::move(title.error());
  return answer(call.state().db->create_conversation(new_uuid_v4(), *title));
}

Answer handle_update_conversation_title(const CommandCall& call) {
  auto id = call.text("id");
  if (!id) return std::move(id.error());
  auto title = call.text("title");
  if (!title) return std::move(title.error());
  return answer(call.state().db->update_conversation_title(*id, *title));
}

Answer handle_delete_conversation(const CommandCall& call) {
  auto id = call.text("id");
  if (!id) return std::move(id.error());
  return answer(call.state().db->delete_conversation(*id));
}

Answer handle_get_messages(const CommandCall& call) {
  auto conversation_id = call.text("conversationId");
  if (!conversation_id) return std::move(conversation_id.error());
  return answer(call.state().db->get_messages(*conversation_id));
}

Answer handle_add_message(const CommandCall& call) {
  auto conversation_id = call.text("conversationId");
  if (!conversation_id) return std::move(conversation_id.error());
  // Keys are read in order, so when several are missing, the first, conversationId, is the one
  // reported.
  auto role = call.text("role");
  if (!role) return std::move(role.error());
  auto content = call.text("content");
  if (!content) return std::move(content.error());
  // Each call makes a fresh id, so sending the same message twice stores two messages.
  return answer(call.state().db->add_message(new_uuid_v4(), *conversation_id, *role, *content));
}

}  // namespace tandri
