#include "agent/reply_readers.h"

#include <limits>

#include <fmt/format.h>

#include "platform/sse.h"
#include "platform/text.h"
#include "platform/uuid.h"

namespace tandri {
namespace {

// A payload that does not parse is passed over, like any other line we do not know.
std::optional<json> parse_payload(std::string_view payload) {
  json value = json::parse(payload, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

// A provider that fails after answering 200 reports the failure inside the stream; the
// turn must end with that error rather than look like an empty reply.
Status<std::string> stream_error(std::string_view payload) {
  return Err(std::string(trim_ascii_white_space(payload)));
}

json parse_arguments_or_empty(const std::string& text) {
  json value = json::parse(text, nullptr, /*allow_exceptions=*/false);
  return value.is_discarded() ? json::object() : value;
}

json tool_use_block(std::string id, json input, std::string name) {
  json block = json::object();
  block["id"] = std::move(id);
  block["input"] = std::move(input);
  block["name"] = std::move(name);
  block["type"] = "tool_use";
  return block;
}

}  // namespace

json assemble_neutral_reply(const std::string& text, const std::vector<json>& tool_uses) {
  json content = json::array();
  if (!text.empty()) content.push_back(json{{"text", text}, {"type", "text"}});
  for (const auto& block : tool_uses) content.push_back(block);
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
      add_tool_use(
          tool_use_block(current_id_, parse_arguments_or_empty(partial_input_), current_name_));
      current_id_.clear();
      current_name_.clear();
      partial_input_.clear();
    }
  } else if (*type == "message_stop") {
    reply_ = neutral_reply();
  }
  return Unit{};
}

Result<json, std::string> AnthropicReplyReader::finish() {
  if (!reply_) return Err(std::string("No response received"));
  return std::move(*reply_);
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
    add_tool_use(tool_use_block(call.id, parse_arguments_or_empty(call.arguments), call.name));
  }
  pending_.clear();
}

Status<std::string> OpenAiReplyReader::on_line(std::string_view line) {
  auto payload = data_line_payload(line);
  if (!payload || trim_ascii_white_space(*payload) == "[DONE]") return Unit{};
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
    if (json_string_member(choice, "finish_reason")) complete_tool_calls();
  }
  return Unit{};
}

Result<json, std::string> OpenAiReplyReader::finish() {
  return neutral_reply();
}

// ---- Google ----

Status<std::string> GeminiReplyReader::on_line(std::string_view line) {
  auto payload = data_line_payload(trim_white_space(line));
  if (!payload) return Unit{};
  auto chunk = parse_payload(*payload);
  if (!chunk) return Unit{};
  if (chunk_reports_error(*chunk)) return stream_error(*payload);
  const json* candidates = json_member(*chunk, "candidates");
  if (!candidates || !candidates->is_array()) return Unit{};

  for (const auto& candidate : *candidates) {
    const json* content = json_member(candidate, "content");
    const json* parts = content ? json_member(*content, "parts") : nullptr;
    if (!parts || !parts->is_array()) continue;
    for (const auto& part : *parts) {
      if (const std::string* piece = json_string_member(part, "text"); piece && !piece->empty())
        reply_text_.append(*piece);
      const json* call = json_member(part, "functionCall");
      if (!call) continue;
      const json* args = json_member(*call, "args");
      json block =
          tool_use_block(fmt::format("fc_{}", new_uuid_v4()), args ? *args : json::object(),
                         json_string_or_empty(*call, "name"));
      if (const std::string* signature = json_string_member(part, "thoughtSignature"))
        block["thought_signature"] = *signature;
      add_tool_use(std::move(block));
    }
  }
  return Unit{};
}

Result<json, std::string> GeminiReplyReader::finish() {
  return neutral_reply();
}

}  // namespace tandri
