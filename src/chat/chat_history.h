#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "database/records.h"
#include "llm_client/chat_message.h"

namespace tandri {

// Stored messages as the messages of a plain chat request: role and content copied
// unchanged, in the same order.
std::vector<ChatMessage> to_chat_messages(const std::vector<Message>& stored);

// The stored messages that go into a model request. A message with empty text stays
// stored but is left out: Anthropic refuses an empty message, and would then refuse every
// later request of the conversation.
std::vector<Message> messages_for_request(const std::vector<Message>& stored);

// The title a conversation takes from its first message: the text itself when it is at
// most 30 bytes long, else its longest prefix of at most 30 bytes that ends between two
// characters, followed by "...".
std::string title_from_first_message(std::string_view content);

}  // namespace tandri
