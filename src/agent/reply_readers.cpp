#include "agent/reply_readers.h"

#include <limits>

#include <fmt/format.h>

#include "llm_client/llm_error.h"
#include "platform/sse.h"
#include "platform/text.h"
#include "platform/uuid.h"

namespace tandri {
namespace {

// A payload that does not parse (or nests too deep) is passed over, like any other line we
// do not know.
std::optional<json> parse_payload(std::string_view payload) {
  auto value = parse_provider_event(payload);
  if (!value) return std::nullopt;
  return std::move(*value);
}

// A provider that fails after answering 200 reports the failure inside the stream; the
// turn must end with that error rather than look like an empty reply.
Status<std::string> stream_error(std::string_view payload) {
  return Err(std::string(trim_ascii_white_space(payload)));
}

// The input of one tool call, and why it could not be read when it could not.
struct ToolInput {
  json value;
  std::optional<std::string> unreadable;
};

// Arguments that do not form JSON (none at all included) leave the tool an empty input,
// which it refuses as it refuses any input without its parameters. Arguments nested too
// deep to read are another matter: whatever they hold, the tool must not run without it.
ToolInput read_arguments(std::string_view text) {
  auto value = parse_json(text);
  if (value) return {std::move(*value), std::nullopt};
  return {json::object(), json_too_deep(text)};
}

// "Stream error: …" for a stream whose body ended before the reply did.
Result<json, std::string> cut_short() {
  return Err(fmt::format("Stream error: {}", LlmError::kReplyCutShort));
}

json tool_use_block(std::string id, ToolInput input, std::string name) {
  json block = json::object();
  block["id"] = std::move(id);
  block["input"] = std::move(input.value);
  if (input.unreadable) block["input_error"] = std::move(*input.unreadable);
  block["name"] = std::move(name);
  block["type"] = "tool_use";
  return block;
}

}  // namespace

json assemble_neutral_reply(std::string text, std::vector<json> tool_uses) {
  json content = json::array();
  if (!text.empty()) content.push_back(json{{"text", std::move(text)}, {"type", "text"}});
  for (auto& block : tool_uses) content.push_back(std::move(block));
  return json{{"content", std::move(content)}};
}

void ReplyCollector::add_tool_use(json block) {
  tool_uses_.push_back(std::move(block));
  if (on_tool_use_) on_tool_use_(tool_uses_.back());
}

// ---- Anthropic ----

Status<std::string> AnthropicReplyReader::on_line(std::string_view line) {
  auto payload = data_line_payload(line);
  if (!payload || *payload == "[DONE]") return Unit{};
  auto event = parse_payload(*payload);
  if (!event) return Unit{};
  const std::string* type = json_string_member(*event, "type");
  if (!type) return Unit{};

  if (*type == "error") return stream_error(*payload);
  if (*type == "content_block_start") {
    const json* block = json_member(*event, "content_block");
    if (block && json_string_or_empty(*block, "type") == "tool_use") {
      current_id_ = json_string_or_empty(*block, "id");
      current_name_ = json_string_or_empty(*block, "name");
      partial_input_.clear();
    }
  } else if (*type == "content_block_delta") {
    const json* delta = json_member(*event, "delta");
    if (!delta) return Unit{};
    const std::string delta_type = json_string_or_empty(*delta, "type");
    if (delta_type == "text_delta") {
      if (const std::string* piece = json_string_member(*delta, "text")) reply_text_.append(*piece);
    } else if (delta_type == "input_json_delta") {
      if (const std::string* piece = json_string_member(*delta, "partial_json"))
        partial_input_ += *piece;
    }
  } else if (*type == "content_block_stop") {
    if (!current_id_.empty()) {
      add_tool_use(tool_use_block(std::move(current_id_), read_arguments(partial_input_),
                                  std::move(current_name_)));
      current_id_.clear();
      current_name_.clear();
      partial_input_.clear();
    }
  } else if (*type == "message_stop") {
    // The reply is what had arrived by the last "message_stop".
    stop_mark_ = StopMark{reply_text_.text().size(), tool_uses_.size()};
  }
  return Unit{};
}

Result<json, std::string> AnthropicReplyReader::finish() {
  if (!stop_mark_) return Err(std::string("No response received"));
  std::string text = reply_text_.take();
  text.resize(stop_mark_->text_size);
  tool_uses_.resize(stop_mark_->tool_uses);
  return assemble_neutral_reply(std::move(text), std::move(tool_uses_));
}

// ---- OpenAI Chat Completions ----

namespace {

// The fragment's index as a signed 64-bit integer; 0 for anything else.
std::int64_t fragment_index(const json& fragment) {
  const json* index = json_member(fragment, "index");
  if (!index || !index->is_number_integer()) return 0;
  if (index->is_number_unsigned()) {
    auto value = index->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return 0;
    return static_cast<std::int64_t>(value);
  }
  return index->get<std::int64_t>();
}

}  // namespace

void OpenAiReplyReader::take_tool_call_fragment(const json& fragment) {
  PendingToolCall& call = pending_[fragment_index(fragment)];
  if (const std::string* id = json_string_member(fragment, "id")) call.id = *id;
  const json* function = json_member(fragment, "function");
  if (!function) return;
  if (const std::string* name = json_string_member(*function, "name")) call.name = *name;
  if (const std::string* arguments = json_string_member(*function, "arguments"))
    call.arguments += *arguments;
}

void OpenAiReplyReader::complete_tool_calls() {
  for (const auto& [index, call] : pending_) {
    if (call.id.empty() || call.name.empty()) continue;
    add_tool_use(tool_use_block(call.id, read_arguments(call.arguments), call.name));
  }
  pending_.clear();
}

Status<std::string> OpenAiReplyReader::on_line(std::string_view line) {
  auto payload = data_line_payload(line);
  if (!payload) return Unit{};
  if (trim_ascii_white_space(*payload) == "[DONE]") {
    ended_ = true;
    return Unit{};
  }
  auto chunk = parse_payload(*payload);
  if (!chunk) return Unit{};
  if (chunk_reports_error(*chunk)) return stream_error(*payload);
  const json* choices = json_member(*chunk, "choices");
  if (!choices || !choices->is_array()) return Unit{};

  for (const auto& choice : *choices) {
    if (const json* delta = json_member(choice, "delta")) {
      if (const std::string* piece = json_string_member(*delta, "content"))
        reply_text_.append(*piece);
      if (const json* calls = json_member(*delta, "tool_calls"); calls && calls->is_array())
        for (const auto& fragment : *calls) take_tool_call_fragment(fragment);
    }
    if (json_string_member(choice, "finish_reason")) {
      ended_ = true;
      complete_tool_calls();
    }
  }
  return Unit{};
}

Result<json, std::string> OpenAiReplyReader::finish() {
  if (!ended_) return cut_short();
  return take_neutral_reply();
}

// ---- Google ----

Status<std::string> GeminiReplyReader::on_line(std::string_view line) {
  auto payload = data_line_payload(trim_white_space(line));
  if (!payload) return Unit{};
  // Function arguments arrive inside the payload. Arguments too deep to read would take
  // the whole payload with them, so it is read without its too-deep parts, and the calls
  // it carries, having lost some of their arguments, are answered as unreadable.
  std::optional<std::string> arguments_unreadable;
  auto chunk = parse_payload(*payload);
  if (!chunk && json_too_deep(*payload)) {
    if (auto limited = parse_provider_event_within_depth(*payload)) {
      chunk = std::move(limited->value);
      if (limited->left_out) arguments_unreadable = "recursion limit exceeded";
    }
  }
  if (!chunk) return Unit{};
  if (chunk_reports_error(*chunk)) return stream_error(*payload);
  // A prompt the provider refuses gets no candidates, only the reason: an answer all the same.
  if (const json* feedback = json_member(*chunk, "promptFeedback");
      feedback && json_string_member(*feedback, "blockReason"))
    ended_ = true;
  json* candidates = chunk->is_object() ? &(*chunk)["candidates"] : nullptr;
  if (!candidates || !candidates->is_array()) return Unit{};

  for (auto& candidate : *candidates) {
    if (json_string_member(candidate, "finishReason")) ended_ = true;
    if (!candidate.is_object() || !candidate.contains("content")) continue;
    json& content = candidate["content"];
    if (!content.is_object() || !content.contains("parts")) continue;
    json& parts = content["parts"];
    if (!parts.is_array()) continue;
    for (auto& part : parts) {
      if (const std::string* piece = json_string_member(part, "text"); piece && !piece->empty())
        reply_text_.append(*piece);
      if (!part.is_object() || !part.contains("functionCall")) continue;
      json& call = part["functionCall"];
      ToolInput args{json::object(), arguments_unreadable};
      if (call.is_object() && call.contains("args") && !arguments_unreadable)
        args.value = std::move(call["args"]);
      json block = tool_use_block(fmt::format("fc_{}", new_uuid_v4()), std::move(args),
                                  json_string_or_empty(call, "name"));
      if (const std::string* signature = json_string_member(part, "thoughtSignature"))
        block["thought_signature"] = *signature;
      add_tool_use(std::move(block));
    }
  }
  return Unit{};
}

Result<json, std::string> GeminiReplyReader::finish() {
  if (!ended_) return cut_short();
  return take_neutral_reply();
}

}  // namespace tandri
