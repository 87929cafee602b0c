/*
 * Converts chat messages to request JSON and separates the system text from the rest of a
 * conversation, for request bodies that carry the system text apart from the messages.
 */
#include "llm_client/chat_message.h"

namespace tandri {

json to_json(const ChatMessage& message) {
  return json{{"content", message.content}, {"role", message.role}};
}

std::pair<std::optional<std::string>, std::vector<ChatMessage>> split_system_message(
    std::vector<ChatMessage> messages) {
  std::optional<std::string> system;
  std::vector<ChatMessage> rest;
  rest.reserve(messages.size());
  for (auto& message : messages) {
    if (message.role == "system") {
      // A later system message overwrites an earlier one, so only the last content survives.
      system = std::move(message.content);
    } else {
      rest.push_back(std::move(message));
    }
  }
  return {std::move(system), std::move(rest)};
}

}  // namespace tandri
