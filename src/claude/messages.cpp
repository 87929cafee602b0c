/*
 * Turns the types of a tool conversation into Anthropic-format JSON. Each content item is visited
 * into its own map. A message carries either plain text or a list of those maps, and a request
 * wraps the messages with model, limits and optional tools. The two tool_result helpers build the
 * items that report a tool's outcome.
 */
#include "claude/messages.h"

#include "platform/overloaded.h"

namespace tandri {

ContentItem tool_result_ok(std::string tool_use_id, std::string content) {
  // Leaving is_error empty keeps the key out of the JSON entirely.
  return ToolResultContent{std::move(tool_use_id), std::move(content), std::nullopt, std::nullopt};
}

ContentItem tool_result_error(std::string tool_use_id, std::string content) {
  return ToolResultContent{std::move(tool_use_id), std::move(content), true, std::nullopt};
}

json to_json(const ContentItem& item) {
  // Plain json is used here, so each map's keys come out sorted by bytes rather than in insertion
  // order.
  return std::visit(Overloaded{
                        [](const TextContent& text) {
                          return json{{"type", "text"}, {"text", text.text}};
                        },
                        [](const ToolUse& use) {
                          json out = {{"type", "tool_use"}, {"id", use.id}, {"name", use.name}};
                          out["input"] = use.input;
                          if (use.thought_signature)
                            out["thought_signature"] = *use.thought_signature;
                          return out;
                        },
                        [](const ToolResultContent& result) {
                          json out = {{"type", "tool_result"},
                                      {"tool_use_id", result.tool_use_id},
                                      {"content", result.content}};
                          // When is_error is set, it is written with its stored value.
                          if (result.is_error) out["is_error"] = *result.is_error;
                          if (result.thought_signature)
                            out["thought_signature"] = *result.thought_signature;
                          return out;
                        },
                    },
                    item);
}

ordered_json to_json(const ClaudeMessage& message) {
  ordered_json out = ordered_json::object();
  out["role"] = message.role;
  // Plain text content is written as a JSON string, not as a one-item list.
  if (const auto* text = std::get_if<std::string>(&message.content)) {
    out["content"] = *text;
  } else {
    ordered_json items = ordered_json::array();
    for (const auto& item : std::get<std::vector<ContentItem>>(message.content)) {
      // Each item keeps the byte-ordered keys it was built with, even after being converted to
      // ordered_json.
      items.push_back(ordered_json(to_json(item)));
    }
    out["content"] = std::move(items);
  }
  return out;
}

ordered_json to_json(const ClaudeRequest& request) {
  ordered_json out = ordered_json::object();
  out["model"] = request.model;
  out["max_tokens"] = request.max_tokens;
  // "system" is always written, even when it is empty.
  out["system"] = request.system;
  ordered_json messages = ordered_json::array();
  for (const auto& message : request.messages) messages.push_back(to_json(message));
  out["messages"] = std::move(messages);
  // "tools" is left out entirely when the list is empty, rather than sent as an empty array.
  if (!request.tools.empty()) {
    ordered_json tools = ordered_json::array();
    for (const auto& tool : request.tools) tools.push_back(to_json(tool));
    out["tools"] = std::move(tools);
  }
  if (request.temperature) out["temperature"] = json_float32(*request.temperature);
  out["stream"] = request.stream;
  return out;
}

}  // namespace tandri
