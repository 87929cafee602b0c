#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/json_util.h"
#include "tools/tool_definition.h"

namespace tandri {

// One tool call made by the model.
struct ToolUse {
  std::string id;
  std::string name;
  json input;  // the call's arguments, normally an object
  // An opaque signature a provider attached to the call (Google's thought signature),
  // kept so that it can be sent back.
  std::optional<std::string> thought_signature;
  // Why the arguments the model wrote could not be read, when they could not: `input` is
  // then empty and the call must not run. Never sent back.
  std::optional<std::string> input_error{};
};

// A piece of the model's reply text.
struct TextContent {
  std::string text;
};

// The answer to one tool call.
struct ToolResultContent {
  std::string tool_use_id;
  std::string content;           // the tool's result or error text
  std::optional<bool> is_error;  // absent on success, true on failure
  std::optional<std::string> thought_signature;
};

// One item of a message's content.
using ContentItem = std::variant<TextContent, ToolUse, ToolResultContent>;

// A successful tool result: no is_error.
ContentItem tool_result_ok(std::string tool_use_id, std::string content);
// A failed tool result: is_error true.
ContentItem tool_result_error(std::string tool_use_id, std::string content);

// The item as a JSON map: its keys come out in byte order, absent members left out.
json to_json(const ContentItem& item);

// A message's content: plain text, or a list of items (text and tool calls of an assistant
// turn, or the tool results of the user turn that answers them).
using MessageContent = std::variant<std::string, std::vector<ContentItem>>;

// One message of a conversation with tools.
struct ClaudeMessage {
  std::string role;
  MessageContent content;
};

// {"role": …, "content": text or [items]}.
ordered_json to_json(const ClaudeMessage& message);

// A request with tools in the Anthropic Messages format.
struct ClaudeRequest {
  std::string model;
  std::uint32_t max_tokens = 0;
  std::string system;
  std::vector<ClaudeMessage> messages;
  std::vector<ToolDefinition> tools;
  std::optional<float> temperature;
  bool stream = false;
};

// The request in field order; "tools" only when there are some, "temperature" only when
// set (its shortest 32-bit form).
ordered_json to_json(const ClaudeRequest& request);

// Stored messages (anything with `role` and `content` texts: conversation or task
// messages) as the opening text messages of a conversation, unchanged and in order.
template <class StoredMessage>
std::vector<ClaudeMessage> to_agent_messages(const std::vector<StoredMessage>& stored) {
  std::vector<ClaudeMessage> messages;
  messages.reserve(stored.size());
  for (const auto& message : stored) messages.push_back({message.role, message.content});
  return messages;
}

}  // namespace tandri
