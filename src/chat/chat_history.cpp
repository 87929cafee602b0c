/*
 * Converts stored messages for model requests and builds conversation titles; each function keeps
 * the stored order.
 */
#include "chat/chat_history.h"

#include "platform/utf8.h"

namespace tandri {

namespace {
constexpr std::size_t kTitleBytes = 30;
}  // namespace

std::vector<ChatMessage> to_chat_messages(const std::vector<Message>& stored) {
  std::vector<ChatMessage> messages;
  messages.reserve(stored.size());
  for (const auto& message : stored) messages.push_back({message.role, message.content});
  return messages;
}

// Messages with empty content are dropped, for example an empty assistant reply that
// store_chat_reply has kept.
std::vector<Message> messages_for_request(const std::vector<Message>& stored) {
  std::vector<Message> kept;
  kept.reserve(stored.size());
  for (const auto& message : stored)
    if (!message.content.empty()) kept.push_back(message);
  return kept;
}

// The limit counts bytes, not characters. A 45-byte message becomes its utf8_prefix for 30 bytes
// followed by "...".
std::string title_from_first_message(std::string_view content) {
  if (content.size() <= kTitleBytes) return std::string(content);
  return std::string(utf8_prefix(content, kTitleBytes)) + "...";
}

}  // namespace tandri
