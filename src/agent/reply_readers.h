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
json assemble_neutral_reply(std::string text, std::vector<json> tool_uses);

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
  // How much text and how many tool uses had arrived at the last "message_stop"; none
  // before one arrives.
  struct StopMark {
    std::size_t text_size;
    std::size_t tool_uses;
  };
  std::optional<StopMark> stop_mark_;
};

// The OpenAI Chat Completions stream: tool calls arrive in fragments keyed by index and are
// emitted when a choice reports a finish reason. A stream that ends before both "[DONE]" and
// any finish reason was cut short: a stream error, not a reply.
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
  bool ended_ = false;  // "[DONE]" or a finish reason arrived
};

// The Google streamGenerateContent stream: every function call arrives whole and gets an
// id of our own making. A stream that ends before any finish reason was cut short.
class GeminiReplyReader {
 public:
  explicit GeminiReplyReader(ReplyTextSink sink) : reply_text_(std::move(sink)) {}
  Status<std::string> on_line(std::string_view line);
  Result<json, std::string> finish();

 private:
  ReplyText reply_text_;
  std::vector<json> tool_uses_;
  bool ended_ = false;  // a finish reason (or a refusal of the prompt) arrived
};

}  // namespace tandri
