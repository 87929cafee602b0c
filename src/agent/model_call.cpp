/*
 * Sends one agent turn with tools to a model provider and reads the streamed reply. send_tool_turn
 * picks the URL, headers and body for the endpoint's dialect, then hands that dialect's reply
 * reader to send_and_read. send_and_read wraps the reader in LineRulesStream, so every line of the
 * body reaches the reader's on_line. After the body ends, the reader's finish() gives the
 * assembled reply or its error. AgentLoop::call_model_with_tools maps the provider's API format to
 * a dialect and forwards each text update as a Text event.
 */
#include "agent/model_call.h"

#include <fmt/format.h>

#include "agent/agent_loop.h"
#include "agent/provider_bodies.h"
#include "llm_client/model_http.h"
#include "platform/sse.h"
#include "platform/text.h"

namespace tandri {
namespace {

// Feeds a streamed reply to one dialect's line rules.
template <class LineRules>
class LineRulesStream : public ReplyStreamReader {
 public:
  explicit LineRulesStream(LineRules& rules) : ReplyStreamReader(nullptr), rules_(rules) {}

  bool feed(std::string_view bytes) override {
    return lines_.feed(bytes, [this](std::string_view line) {
      auto status = rules_.on_line(line);
      // A line the rules reject goes to stop_on_provider_error, whose answer becomes feed's
      // result; an accepted line keeps the stream going.
      return status ? true : stop_on_provider_error(status.error());
    });
  }
  // A last line without its line feed is dropped unread.
  void finish() override {}
  // Each dialect's line rules know their own end marker and say in their finish() whether
  // it came.
  bool complete() const override { return true; }

 private:
  LineReader lines_;
  // This is a reference to the rules object owned by send_and_read. That object outlives this
  // reader, and its finish() is called afterwards.
  LineRules& rules_;
};

// The model call's error texts: a body that breaks off is a stream error; everything else
// reads as the model client shows it ("HTTP error: …", "API error: …").
std::string call_error_text(const LlmError& error) {
  // Only a body read that broke off is renamed. For example, an Http error of kind Body with the
  // text "connection reset" reads "Stream error: connection reset". Other errors keep display()'s
  // wording.
  if (error.kind == LlmError::Kind::Http && error.http &&
      error.http->kind == http::HttpError::Kind::Body)
    return fmt::format("Stream error: {}", error.text);
  return error.display();
}

template <class LineRules>
Result<json, std::string> send_and_read(const http::HttpClient& client,
                                        const http::Request& request, LineRules rules) {
  LineRulesStream<LineRules> reader(rules);
  auto sent = send_streamed(client, request, reader);
  // A failed send returns before finish(), so whatever the reader gathered is discarded.
  if (!sent) return Err(call_error_text(sent.error()));
  return rules.finish();
}

}  // namespace

Result<json, std::string> send_tool_turn(const http::HttpClient& client,
                                         const ToolCallEndpoint& endpoint,
                                         const ClaudeRequest& request, ReplyTextSink on_text,
                                         ToolUseSink on_tool_use) {
  // Trailing slashes are trimmed, so a base that ends in "/" gives the same URL as one that does
  // not.
  const std::string base(trim_trailing_slashes(endpoint.base_url));
  const std::string& key = endpoint.api_key;
  http::Headers headers = {{"Content-Type", "application/json"}};
  // This moves the headers out, so each branch calls it once, after adding its own headers. The
  // endpoint's extra headers therefore come last.
  const auto with_extra_headers = [&] {
    headers.insert(headers.end(), endpoint.extra_headers.begin(), endpoint.extra_headers.end());
    return std::move(headers);
  };
  switch (endpoint.dialect) {
    case ToolDialect::Anthropic: {
      headers.emplace_back("anthropic-version", "2023-06-01");
      // With no key, no x-api-key header is sent at all.
      if (!key.empty()) headers.emplace_back("x-api-key", key);
      return send_and_read(
          client,
          model_post(base + "/v1/messages", with_extra_headers(), dump_compact(to_json(request))),
          AnthropicReplyReader(std::move(on_text), std::move(on_tool_use)));
    }
    case ToolDialect::OpenAI: {
      if (!key.empty()) headers.emplace_back("Authorization", "Bearer " + key);
      // A base that already ends in "/v1" does not get a second one: ".../v1" gives
      // ".../v1/chat/completions", while ".../api" gives ".../api/v1/chat/completions".
      const std::string url =
          base + (ends_with(base, "/v1") ? "/chat/completions" : "/v1/chat/completions");
      return send_and_read(
          client,
          model_post(url, with_extra_headers(), dump_compact(build_openai_agent_request(request))),
          OpenAiReplyReader(std::move(on_text), std::move(on_tool_use)));
    }
    case ToolDialect::Google: {
      // Unlike the other dialects, this key header is added even when the key is empty.
      headers.emplace_back("x-goog-api-key", key);
      const std::string url =
          fmt::format("{}/v1beta/models/{}:streamGenerateContent?alt=sse", base, request.model);
      return send_and_read(
          client,
          model_post(url, with_extra_headers(), dump_compact(build_gemini_agent_request(request))),
          GeminiReplyReader(std::move(on_text), std::move(on_tool_use)));
    }
  }
  // Every case returns, so this is reached only for a dialect value outside the three enumerators.
  return Err(std::string("Unsupported API format"));
}

Result<json, std::string> AgentLoop::call_model_with_tools(const ClaudeRequest& request,
                                                           const AgentEventSender& events) const {
  // Anthropic is the default dialect, and the switch only changes it. The endpoint carries no
  // extra headers.
  ToolCallEndpoint endpoint{ToolDialect::Anthropic, base_url_, api_key_, {}};
  switch (provider_.api_format) {
    case ApiFormat::Anthropic:
      break;
    case ApiFormat::OpenAI:
    case ApiFormat::OpenAICompatible:
      endpoint.dialect = ToolDialect::OpenAI;
      break;
    case ApiFormat::Google:
      endpoint.dialect = ToolDialect::Google;
      break;
    case ApiFormat::OpenAIResponses:
    case ApiFormat::Minimax:
      // These two formats have no tool dialect, so the turn fails before anything is sent.
      return Err(fmt::format("Unsupported API format: {}", to_string(provider_.api_format)));
  }
  // Each text update becomes a Text event holding the reply so far, and events.send may wait for
  // room in the channel. No tool-use sink is passed, so tool calls are not reported while
  // streaming; they reach the caller only in the returned reply.
  return send_tool_turn(
      *client_, endpoint, request,
      [&events](const TextSoFar& text) { events.send(agent_event::Text{text}); }, nullptr);
}

}  // namespace tandri
