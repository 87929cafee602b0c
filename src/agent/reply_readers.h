#pragma once

#include <cstdint>
#include <functional>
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
// {"content": [text block when the text is not empty, tool-use blocks…]}. A tool-use block
// whose arguments were nested too deep to read has an empty "input" and an "input_error"
// that says why.
json assemble_neutral_reply(std::string text, std::vector<json> tool_uses);

// Called with each tool-use block of a reply as soon as the call is complete, in the order
// the calls are complete.
using ToolUseSink = std::function<void(const json& tool_use_block)>;

// What every reader below collects: the reply text, passed on to a text sink after every
// piece, and the complete tool calls, each passed on to a tool-use sink when it is complete.
// Either sink may be empty.
class ReplyCollector {
 protected:
  ReplyCollector(ReplyTextSink sink, ToolUseSink on_tool_use)
      : reply_text_(std::move(sink)), on_tool_use_(std::move(on_tool_use)) {}

  void add_tool_use(json block);
  // The reply as collected; the collector is empty afterwards.
  json take_neutral_reply() {
    return assemble_neutral_reply(reply_text_.take(), std::move(tool_uses_));
  }

  ReplyText reply_text_;
  ToolUseSink on_tool_use_;
  std::vector<json> tool_uses_;
};

// The readers below take the lines of a streamed reply one at a time (line feed removed).
// A payload that reports a provider error ends the call: `on_line` answers that payload.

// The Anthropic Messages stream: the reply exists once "message_stop" has arrived.
class AnthropicReplyReader : ReplyCollector {
 public:
  explicit AnthropicReplyReader(ReplyTextSink sink, ToolUseSink on_tool_use = nullptr)
      : ReplyCollector(std::move(sink), std::move(on_tool_use)) {}
  Status<std::string> on_line(std::string_view line);
  Result<json, std::string> finish();

 private:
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
// complete when a choice reports a finish reason. They are then taken in ascending index and
// the fragments dropped, so a repeated finish reason takes nothing twice. A stream that ends
// before both "[DONE]" and any finish reason was cut short: a stream error, not a reply.
class OpenAiReplyReader : ReplyCollector {
 public:
  explicit OpenAiReplyReader(ReplyTextSink sink, ToolUseSink on_tool_use = nullptr)
      : ReplyCollector(std::move(sink), std::move(on_tool_use)) {}
  Status<std::string> on_line(std::string_view line);
  Result<json, std::string> finish();

 private:
  struct PendingToolCall {
    std::string id;
    std::string name;
    std::string arguments;
  };
  void take_tool_call_fragment(const json& fragment);
  void complete_tool_calls();

  std::map<std::int64_t, PendingToolCall> pending_;
  bool ended_ = false;  // "[DONE]" or a finish reason arrived
};

// The Google streamGenerateContent stream: every function call arrives whole and gets an
// id of our own making. A stream that ends before any finish reason was cut short.
class GeminiReplyReader : ReplyCollector {
 public:
  explicit GeminiReplyReader(ReplyTextSink sink, ToolUseSink on_tool_use = nullptr)
      : ReplyCollector(std::move(sink), std::move(on_tool_use)) {}
  Status<std::string> on_line(std::string_view line);
  Result<json, std::string> finish();

 private:
  bool ended_ = false;  // a finish reason (or a refusal of the prompt) arrived
};

}  // namespace tandri
