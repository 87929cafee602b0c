#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "llm_client/reply_stream.h"
#include "platform/json_util.h"
#include "platform/result.h"

namespace tandri {

// What a model call returns to the agent loop, whatever the provider's format:
// {"content": [text block when the text is not empty, tool-use blocks…]}.
json assemble_neutral_reply(const std::string& text, const std::vector<json>& tool_uses);

// The readers below take the lines of a streamed reply one at a time (line feed removed).
// A payload that reports a provider error ends the call: `on_line` answers that payload.

// The Anthropic Messages stream: the reply exists once "message_stop" has arrived.
class AnthropicReplyReader {
 public:
  explicit AnthropicReplyReader(ReplyTextSink sink) : reply_text_(std::move(sink)) {}
  Status<std::string> on_line(std::string_view line);
  Result<json, std::string> finish();

 private:
  ReplyText reply_text_;
  std::vector<json> tool_uses_;
  std::string partial_input_;
  std::string current_id_;
  std::string current_name_;
  std::optional<json> reply_;
};

// The OpenAI Chat Completions stream: tool calls arrive in fragments keyed by index and are
// emitted when a choice reports a finish reason.
class OpenAiReplyReader {
 public:
  explicit OpenAiReplyReader(ReplyTextSink sink) : reply_text_(std::move(sink)) {}
  Status<std::string> on_line(std::string_view line);
  Result<json, std::string> finish();

 private:
  struct PendingToolCall {
    std::string id;
    std::string name;
    std::string arguments;
  };
  void take_tool_call_fragment(const json& fragment);
  void emit_tool_calls();

  ReplyText reply_text_;
  std::vector<json> tool_uses_;
  std::map<std::int64_t, PendingToolCall> pending_;
};

// The Google streamGenerateContent stream: every function call arrives whole and gets an
// id of our own making.
class GeminiReplyReader {
 public:
  explicit GeminiReplyReader(ReplyTextSink sink) : reply_text_(std::move(sink)) {}
  Status<std::string> on_line(std::string_view line);
  Result<json, std::string> finish();

 private:
  ReplyText reply_text_;
  std::vector<json> tool_uses_;
};

}  // namespace tandri
