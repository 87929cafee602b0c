#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/json_util.h"

namespace tandri {

// One message of a plain conversation.
struct ChatMessage {
  std::string role;  // "user", "assistant" or "system"
  std::string content;
};

// {"content": …, "role": …}: the message as the request bodies carry it.
json to_json(const ChatMessage& message);

// Takes every message whose role is exactly "system" out of `messages`; the content of the
// last of them is the system text (none without a system message). The other messages keep
// their order.
std::pair<std::optional<std::string>, std::vector<ChatMessage>> split_system_message(
    std::vector<ChatMessage> messages);

}  // namespace tandri
