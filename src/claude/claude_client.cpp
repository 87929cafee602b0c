/*
 * Implements the Anthropic Messages client for plain chats. claude_chat_body builds the JSON body,
 * and request() posts it with the API key and version headers. send_message reads the whole body
 * and joins the texts of its content blocks. stream_message feeds each server-sent event to
 * ClaudeStreamReader, which appends delta texts, stops on an error event and counts the reply
 * complete at "message_stop". The record readers accept each record either as an object or as a
 * positional array.
 */
#include "claude/claude_client.h"

#include "llm_client/model_http.h"
#include "llm_client/providers.h"

namespace tandri {
namespace {

// Record readers in the reply's own shape: an object with the record's keys (others
// skipped) or an array of its fields in order; required fields present and not null,
// optional ones null or absent, every value of its type.

const json* field(const json& record, const char* key, std::size_t index) {
  // Callers run record_shape first, so an array here has exactly the expected number of fields and
  // the index is in range.
  if (record.is_array()) return &record[index];
  const auto found = record.find(key);
  return found == record.end() ? nullptr : &*found;
}

// With a count of 2, an object with any keys passes, as does ["text", null]. A one-element array
// such as ["text"] is rejected.
bool record_shape(const json& record, std::size_t field_count) {
  return record.is_object() || (record.is_array() && record.size() == field_count);
}

// A required string field; false when it is missing or of another type.
bool required_text(const json& record, const char* key, std::size_t index, std::string& out) {
  const json* value = field(record, key, index);
  if (value == nullptr || !value->is_string()) return false;
  out = value->get<std::string>();
  return true;
}

// An optional string field; false when present with another type than string or null.
bool optional_text(const json& record, const char* key, std::size_t index,
                   std::optional<std::string>& out) {
  const json* value = field(record, key, index);
  // A null or absent field leaves out untouched rather than resetting it.
  if (value == nullptr || value->is_null()) return true;
  if (!value->is_string()) return false;
  out = value->get<std::string>();
  return true;
}

struct StreamEvent {
  std::string type;
  std::optional<std::string> delta_text;
};

// For example, {"type":"content_block_delta","delta":{"type":"text_delta","text":"Hi"}} gives that
// type with delta text "Hi". A delta without "text" gives no delta text.
std::optional<StreamEvent> read_stream_event(const json& value) {
  if (!record_shape(value, 2)) return std::nullopt;
  StreamEvent event;
  if (!required_text(value, "type", 0, event.type)) return std::nullopt;
  const json* delta = field(value, "delta", 1);
  if (delta != nullptr && !delta->is_null()) {
    if (!record_shape(*delta, 2)) return std::nullopt;
    std::optional<std::string> delta_type;
    // The delta's own type is read only to check that it is a string or null. Its value is
    // discarded.
    if (!optional_text(*delta, "type", 0, delta_type)) return std::nullopt;
    if (!optional_text(*delta, "text", 1, event.delta_text)) return std::nullopt;
  }
  return event;
}

// Counts "content_block_delta" events with a text; an "error" event ends the reply. The
// reply is whole once "message_stop" has come.
class ClaudeStreamReader : public SseJsonReplyReader {
 public:
  using SseJsonReplyReader::SseJsonReplyReader;

  bool complete() const override { return stopped_; }

 protected:
  bool on_event(const json& value, std::string_view payload) override {
    const auto event = read_stream_event(value);
    // An event that does not fit the shape is skipped, and reading the stream goes on.
    if (!event) return true;
    // The raw payload is handed on, so the provider's error is read from its original text.
    if (event->type == "error") return stop_on_provider_error(payload);
    if (event->type == "message_stop") stopped_ = true;
    // Delta events without text still leave the reply unchanged.
    if (event->type == "content_block_delta" && event->delta_text) {
      reply_.append(*event->delta_text);
    }
    return true;
  }

 private:
  bool stopped_ = false;
};

}  // namespace

// Without a base URL, the client uses the configured base URL of the "anthropic" provider.
ClaudeClient::ClaudeClient(std::string api_key, std::optional<std::string> base_url)
    : api_key_(std::move(api_key)),
      base_url_(base_url ? std::move(*base_url) : provider_config_by_name("anthropic").base_url),
      client_(std::make_unique<http::HttpClient>()) {}

// The system message is split off into "system", and the remaining turns keep their order.
// ordered_json fixes the key order: model, max_tokens, system, messages, stream, temperature.
ordered_json claude_chat_body(const std::vector<ChatMessage>& messages, const std::string& model,
                              std::uint32_t max_tokens, std::optional<float> temperature,
                              bool stream) {
  auto [system, turns] = split_system_message(messages);
  ordered_json body = ordered_json::object();
  body["model"] = model;
  body["max_tokens"] = max_tokens;
  if (system) body["system"] = *system;
  ordered_json list = ordered_json::array();
  for (const auto& message : turns) {
    ordered_json item = ordered_json::object();
    item["role"] = message.role;
    item["content"] = message.content;
    list.push_back(std::move(item));
  }
  body["messages"] = std::move(list);
  body["stream"] = stream;
  if (temperature) body["temperature"] = json_float32(*temperature);
  return body;
}

// The reply may also be [content], and each block may be [type, text]. Blocks without text, such
// as tool calls, add nothing but must still have a string type. For example, blocks with texts "a"
// and "b" give "ab", and an empty content array gives "".
std::optional<std::string> claude_reply_text(const json& reply) {
  if (!record_shape(reply, 1)) return std::nullopt;
  const json* content = field(reply, "content", 0);
  if (content == nullptr || !content->is_array()) return std::nullopt;
  std::string text;
  for (const auto& block : *content) {
    if (!record_shape(block, 2)) return std::nullopt;
    std::string type;
    std::optional<std::string> block_text;
    if (!required_text(block, "type", 0, type)) return std::nullopt;
    if (!optional_text(block, "text", 1, block_text)) return std::nullopt;
    if (block_text) text += *block_text;
  }
  return text;
}

http::Request ClaudeClient::request(const std::vector<ChatMessage>& messages,
                                    const std::string& model, std::uint32_t max_tokens,
                                    std::optional<float> temperature, bool stream) const {
  // The path /v1/messages is appended to the base URL, so a base URL should not end in a slash.
  return model_post(
      base_url_ + "/v1/messages",
      {{"Content-Type", "application/json"},
       {"x-api-key", api_key_},
       {"anthropic-version", "2023-06-01"}},
      dump_compact(claude_chat_body(messages, model, max_tokens, temperature, stream)));
}

Result<std::string, ClaudeError> ClaudeClient::send_message(
    std::vector<ChatMessage> messages, const std::string& model, std::uint32_t max_tokens,
    std::optional<float> temperature) const {
  auto body = send_for_body(*client_, request(messages, model, max_tokens, temperature, false));
  if (!body) return Err(std::move(body).error());
  const auto reply = parse_json(*body);
  // A body that is not JSON and JSON of the wrong shape both end as the same undecodable-body
  // error.
  auto text = reply ? claude_reply_text(*reply) : std::nullopt;
  if (!text) return Err(ClaudeError::undecodable_body());
  return std::move(*text);
}

Result<std::string, ClaudeError> ClaudeClient::stream_message(std::vector<ChatMessage> messages,
                                                              const std::string& model,
                                                              std::uint32_t max_tokens,
                                                              std::optional<float> temperature,
                                                              TextSender sender) const {
  ClaudeStreamReader reader(sender);
  auto result =
      send_streamed(*client_, request(messages, model, max_tokens, temperature, true), reader);
  // The sender is closed on success and on failure alike, so whoever reads the channel stops
  // waiting. A null sender is skipped.
  if (sender) sender->close();
  return result;
}

}  // namespace tandri
