#include <fmt/format.h>

#include "agent/agent_loop.h"
#include "agent/provider_bodies.h"
#include "agent/reply_readers.h"
#include "llm_client/model_http.h"
#include "platform/sse.h"
#include "platform/text.h"

namespace tandri {
namespace {

// Feeds a streamed reply to one format's line rules; every text piece becomes a "text"
// event carrying the whole reply so far.
template <class LineRules>
class AgentReplyStream : public ReplyStreamReader {
 public:
  explicit AgentReplyStream(const AgentEventSender& events)
      : ReplyStreamReader(nullptr),
        rules_([&events](const std::string& text) { events.send(agent_event::Text{text}); }) {}

  bool feed(std::string_view bytes) override {
    return lines_.feed(bytes, [this](std::string_view line) {
      auto status = rules_.on_line(line);
      return status ? true : stop_on_provider_error(status.error());
    });
  }
  // A last line without its line feed is dropped unread.
  void finish() override {}

  LineRules& rules() { return rules_; }

 private:
  LineReader lines_;
  LineRules rules_;
};

// The model call's error texts: a body that breaks off is a stream error; everything else
// reads as the model client shows it ("HTTP error: …", "API error: …").
std::string call_error_text(const LlmError& error) {
  if (error.kind == LlmError::Kind::Http && error.http &&
      error.http->kind == http::HttpError::Kind::Body)
    return fmt::format("Stream error: {}", error.text);
  return error.display();
}

template <class LineRules>
Result<json, std::string> send_and_read(const http::HttpClient& client,
                                        const http::Request& request,
                                        const AgentEventSender& events) {
  AgentReplyStream<LineRules> reader(events);
  auto sent = send_streamed(client, request, reader);
  if (!sent) return Err(call_error_text(sent.error()));
  return reader.rules().finish();
}

}  // namespace

Result<json, std::string> AgentLoop::call_model_with_tools(const ClaudeRequest& request,
                                                           const AgentEventSender& events) const {
  const std::string base(trim_trailing_slashes(base_url_));
  switch (provider_.api_format) {
    case ApiFormat::Anthropic: {
      http::Headers headers = {{"Content-Type", "application/json"},
                               {"anthropic-version", "2023-06-01"}};
      if (!api_key_.empty()) headers.emplace_back("x-api-key", api_key_);
      return send_and_read<AnthropicReplyReader>(
          *client_,
          model_post(base + "/v1/messages", std::move(headers), dump_compact(to_json(request))),
          events);
    }
    case ApiFormat::OpenAI:
    case ApiFormat::OpenAICompatible: {
      http::Headers headers = {{"Content-Type", "application/json"}};
      if (!api_key_.empty()) headers.emplace_back("Authorization", "Bearer " + api_key_);
      const std::string url =
          base + (base.ends_with("/v1") ? "/chat/completions" : "/v1/chat/completions");
      return send_and_read<OpenAiReplyReader>(
          *client_,
          model_post(url, std::move(headers), dump_compact(build_openai_agent_request(request))),
          events);
    }
    case ApiFormat::Google: {
      http::Headers headers = {{"Content-Type", "application/json"}, {"x-goog-api-key", api_key_}};
      const std::string url =
          fmt::format("{}/v1beta/models/{}:streamGenerateContent?alt=sse", base, request.model);
      return send_and_read<GeminiReplyReader>(
          *client_,
          model_post(url, std::move(headers), dump_compact(build_gemini_agent_request(request))),
          events);
    }
    case ApiFormat::OpenAIResponses:
    case ApiFormat::Minimax:
      break;
  }
  return Err(fmt::format("Unsupported API format: {}", to_string(provider_.api_format)));
}

}  // namespace tandri
