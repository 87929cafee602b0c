/*
 * Covers the store side of one chat command. begin_chat_exchange checks the settings, stores the
 * user's message and returns the conversation. store_chat_reply and title_new_conversation then
 * work from that ChatExchange. Every store error is turned into its display text.
 */
#include "chat/chat_exchange.h"

#include "chat/chat_history.h"
#include "database/database.h"
#include "platform/uuid.h"

namespace tandri {

Result<ChatExchange, std::string> begin_chat_exchange(Database& db,
                                                      const std::string& conversation_id,
                                                      const std::string& content) {
  auto settings = db.get_settings();
  if (!settings) return Err(settings.error().display());
  // This check comes before add_message, so a refusal leaves the conversation untouched.
  if (settings->api_key.empty() && !allows_empty_api_key(*settings))
    return Err(std::string("API key not configured"));
  // Every stored message gets a fresh v4 UUID as its id.
  if (auto added = db.add_message(new_uuid_v4(), conversation_id, "user", content); !added)
    return Err(added.error().display());
  // The conversation is read again after the insert so that it includes the user's message.
  // is_first relies on this: a size of exactly 1 means this message is the only one.
  auto stored = db.get_messages(conversation_id);
  if (!stored) return Err(stored.error().display());
  return ChatExchange{conversation_id, content, std::move(*settings), std::move(*stored)};
}

Status<std::string> store_chat_reply(Database& db, const ChatExchange& exchange,
                                     const std::string& reply) {
  auto added = db.add_message(new_uuid_v4(), exchange.conversation_id, "assistant", reply);
  if (!added) return Err(added.error().display());
  return Unit{};
}

Status<std::string> title_new_conversation(Database& db, const ChatExchange& exchange) {
  // For example, a conversation with three stored messages keeps its title, and this returns
  // success without writing.
  if (!exchange.is_first()) return Unit{};
  auto titled = db.update_conversation_title(exchange.conversation_id,
                                             title_from_first_message(exchange.content));
  if (!titled) return Err(titled.error().display());
  return Unit{};
}

}  // namespace tandri
