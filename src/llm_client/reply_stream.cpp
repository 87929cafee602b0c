#include "llm_client/reply_stream.h"

#include "llm_client/model_rules.h"

namespace tandri {
namespace {

// Anthropic Messages: "content_block_delta" events carry the text; an "error" event ends
// the reply with the provider's error. The reply is whole once "message_stop" has come.
class AnthropicReader : public SseJsonReplyReader {
 public:
  using SseJsonReplyReader::SseJsonReplyReader;

  bool complete() const override { return stopped_; }

 protected:
  bool on_event(const json& event, std::string_view payload) override {
    const std::string* type = json_string_member(event, "type");
    if (type == nullptr) return true;
    if (*type == "error") return stop_on_provider_error(payload);
    if (*type == "message_stop") stopped_ = true;
    if (*type != "content_block_delta") return true;
    const json* delta = json_member(event, "delta");
    if (const std::string* text = delta ? json_string_member(*delta, "text") : nullptr) {
      reply_.append(*text);
    }
    return true;
  }

 private:
  bool stopped_ = false;
};

// Chat Completions: choices[0].delta.content; a chunk with an "error" member ends the reply.
// The reply is whole once "[DONE]" or a finish reason has come.
class OpenAIReader : public SseJsonReplyReader {
 public:
  using SseJsonReplyReader::SseJsonReplyReader;

  bool complete() const override { return saw_done_ || finished_; }

 protected:
  bool on_event(const json& event, std::string_view payload) override {
    if (chunk_reports_error(event)) return stop_on_provider_error(payload);
    const json* choices = json_member(event, "choices");
    if (choices == nullptr || !choices->is_array() || choices->empty()) return true;
    for (const auto& choice : *choices) {
      if (json_string_member(choice, "finish_reason")) finished_ = true;
    }
    const json* delta = json_member((*choices)[0], "delta");
    if (const std::string* content = delta ? json_string_member(*delta, "content") : nullptr) {
      reply_.append(*content);
    }
    return true;
  }

 private:
  bool finished_ = false;
};

// Responses: "response.output_text.delta" pieces, and the completed reply's text when it
// says more than the pieces did; "response.failed" and "error" end the reply. The reply is
// whole once "response.completed" has come, or "response.incomplete" (the reply stopped at
// its token limit, which is an end like a length finish reason).
class ResponsesReader : public SseJsonReplyReader {
 public:
  using SseJsonReplyReader::SseJsonReplyReader;

  bool complete() const override { return ended_; }

 protected:
  bool on_event(const json& event, std::string_view payload) override {
    const std::string* type = json_string_member(event, "type");
    if (type == nullptr) return true;
    if (*type == "response.failed" || *type == "error") return stop_on_provider_error(payload);
    if (*type == "response.completed" || *type == "response.incomplete") ended_ = true;
    if (*type == "response.output_text.delta") {
      if (const std::string* delta = json_string_member(event, "delta")) reply_.append(*delta);
    } else if (*type == "response.completed") {
      const json* response = json_member(event, "response");
      if (response == nullptr) return true;
      auto text = extract_response_text(*response);
      if (text && !text->empty() && *text != reply_.text()) reply_.replace(std::move(*text));
    }
    return true;
  }

 private:
  bool ended_ = false;
};

// Google generate-content: SSE data lines, or the lines of a JSON array of replies; each
// non-empty text part of the first candidate is a piece. The reply is whole once a finish
// reason (or the refusal of the prompt) has come.
class GoogleReader : public ReplyStreamReader {
 public:
  using ReplyStreamReader::ReplyStreamReader;

  bool feed(std::string_view bytes) override {
    return lines_.feed(bytes, [this](std::string_view line) { return on_line(line); });
  }
  void finish() override {}
  bool complete() const override { return finished_; }

 private:
  static std::string_view trim(std::string_view text) {
    const auto is_space = [](char c) {
      return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
    };
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
  }

  bool on_line(std::string_view raw) {
    std::string_view line = trim(raw);
    if (line.empty()) return true;
    std::string_view payload;
    if (auto data = data_line_payload(line)) {
      payload = *data;
    } else {
      payload = line;
      while (!payload.empty() && payload.front() == '[') payload.remove_prefix(1);
      while (!payload.empty() && payload.back() == ']') payload.remove_suffix(1);
      while (!payload.empty() && payload.back() == ',') payload.remove_suffix(1);
    }
    if (payload.empty()) return true;
    auto parsed = parse_provider_event(payload);
    if (!parsed) return true;
    const json& event = *parsed;
    if (chunk_reports_error(event)) return stop_on_provider_error(payload);
    if (const json* feedback = json_member(event, "promptFeedback");
        feedback && json_string_member(*feedback, "blockReason"))
      finished_ = true;
    const json* candidates = json_member(event, "candidates");
    if (candidates == nullptr || !candidates->is_array() || candidates->empty()) return true;
    for (const auto& candidate : *candidates) {
      if (json_string_member(candidate, "finishReason")) finished_ = true;
    }
    const json* content = json_member((*candidates)[0], "content");
    const json* parts = content ? json_member(*content, "parts") : nullptr;
    if (parts == nullptr || !parts->is_array()) return true;
    for (const auto& part : *parts) {
      const std::string* text = json_string_member(part, "text");
      if (text != nullptr && !text->empty()) reply_.append(*text);
    }
    return true;
  }

  LineReader lines_;
  bool finished_ = false;
};

}  // namespace

Result<json, std::string> parse_provider_event(std::string_view payload) {
  // Most events hold no escape of a code unit at all, and need no mending.
  if (payload.find("\\u") == std::string_view::npos) return parse_json(payload);
  return parse_json(replace_lone_surrogates(payload));
}

Result<DepthLimitedJson, std::string> parse_provider_event_within_depth(std::string_view payload) {
  return parse_json_within_depth(replace_lone_surrogates(payload));
}

bool chunk_reports_error(const json& chunk) {
  const json* error = json_member(chunk, "error");
  return error != nullptr && !error->is_null();
}

ReplyTextSink send_to(TextSender sender) {
  if (!sender) return nullptr;
  // false: the receiver is gone, which is fine; the text is still collected.
  return [sender = std::move(sender)](const TextSoFar& text) { sender->send(text); };
}

ReplyText::ReplyText(ReplyTextSink sink)
    : sink_(std::move(sink)), shared_(sink_ ? std::make_shared<GrowingText>() : nullptr) {}

void ReplyText::append(std::string_view piece) {
  text_.append(piece);
  if (shared_) shared_->append(piece);
  pass_on();
}

void ReplyText::replace(std::string text) {
  text_ = std::move(text);
  // The texts passed on so far stay as they were: the new one is shared from here on.
  if (shared_) shared_ = std::make_shared<GrowingText>(text_);
  pass_on();
}

void ReplyText::pass_on() {
  if (sink_) sink_(TextSoFar(shared_, text_.size()));
}

bool SseJsonReplyReader::feed(std::string_view bytes) {
  return sse_.feed(bytes, [this](const SseEvent& event) { return on_data(event.data); });
}

void SseJsonReplyReader::finish() {
  sse_.finish([this](const SseEvent& event) { return on_data(event.data); });
}

bool SseJsonReplyReader::on_data(std::string_view data) {
  if (data == "[DONE]") {
    saw_done_ = true;
    return true;
  }
  if (auto event = parse_provider_event(data)) return on_event(*event, data);
  if (data.find('\n') == std::string_view::npos) return true;
  // Several data lines that are no single value: servers that send one event per line
  // without the blank line in between.
  while (!data.empty()) {
    const auto end = data.find('\n');
    const std::string_view line = data.substr(0, end);
    data = end == std::string_view::npos ? std::string_view() : data.substr(end + 1);
    if (line == "[DONE]") {
      saw_done_ = true;
      continue;
    }
    auto part = parse_provider_event(line);
    if (part && !on_event(*part, line)) return false;
  }
  return true;
}

std::unique_ptr<ReplyStreamReader> make_reply_stream_reader(ApiFormat format, TextSender sender) {
  switch (format) {
    case ApiFormat::Anthropic:
      return std::make_unique<AnthropicReader>(std::move(sender));
    case ApiFormat::OpenAI:
    case ApiFormat::OpenAICompatible:
      return std::make_unique<OpenAIReader>(std::move(sender));
    case ApiFormat::OpenAIResponses:
      return std::make_unique<ResponsesReader>(std::move(sender));
    case ApiFormat::Google:
      return std::make_unique<GoogleReader>(std::move(sender));
    case ApiFormat::Minimax:
      break;
  }
  return nullptr;
}

}  // namespace tandri
