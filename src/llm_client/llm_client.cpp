/*
 * Sends a plain chat conversation to the provider the settings pick and returns the reply text.
 * The constructor fixes the provider row and base URL once. send_message dispatches on the API
 * format to a per-format sender, which builds the JSON body, URL and headers and hands the request
 * to exchange. exchange either streams through a per-format reader that feeds the caller's sender,
 * or reads the whole body and takes the text out with whole_reply_text. A SenderRelease guard
 * closes the sender on whichever path returns.
 */
#include "llm_client/llm_client.h"

#include <fmt/format.h>

#include "llm_client/model_http.h"
#include "llm_client/model_rules.h"
#include "llm_client/request_bodies.h"
#include "platform/text.h"

namespace tandri {
namespace {

// Closes the caller's channel when the call returns, whatever the outcome.
class SenderRelease {
 public:
  explicit SenderRelease(const TextSender& sender) : sender_(sender) {}
  ~SenderRelease() {
    // An empty sender, as in a whole non-streamed call, has nothing to close.
    if (sender_) sender_->close();
  }
  // A copy would run close a second time on the same sender from its own destructor.
  SenderRelease(const SenderRelease&) = delete;
  SenderRelease& operator=(const SenderRelease&) = delete;

 private:
  // Held by reference, so the guard must not outlive the TextSender it names; in send_message it
  // names the by-value parameter, which lasts until the call returns.
  const TextSender& sender_;
};

// The string at the end of a path of keys and first elements; null when a step is missing.
const json* follow(const json& value, std::initializer_list<const char*> path) {
  const json* at = &value;
  for (const char* step : path) {
    // A null step stands for index 0, so {"choices", nullptr, "message"} reads choices[0].message;
    // an empty or non-array value ends the walk with null.
    if (step == nullptr) {  // the first element of an array
      if (!at->is_array() || at->empty()) return nullptr;
      at = &(*at)[0];
    } else {
      // A null from json_member stops the walk.
      at = json_member(*at, step);
      if (at == nullptr) return nullptr;
    }
  }
  return at;
}

std::string string_at(const json& value, std::initializer_list<const char*> path) {
  const json* found = follow(value, path);
  // A value that is missing or not a string gives the empty text, not an error.
  return found && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

LlmClient::LlmClient(std::string api_key, std::optional<std::string> base_url,
                     std::optional<std::string> provider, std::optional<std::string> model,
                     std::optional<std::string> openai_organization,
                     std::optional<std::string> openai_project)
    : api_key_(std::move(api_key)),
      openai_organization_(std::move(openai_organization)),
      openai_project_(std::move(openai_project)),
      client_(std::make_unique<http::HttpClient>()) {
  // The model is consulted only when no provider is named, so provider "groq" with model
  // "claude-x" still uses the groq row.
  if (provider) {
    provider_ = provider_config_by_name(*provider);
  } else if (model) {
    provider_ = detect_provider_from_model(*model);
  } else {
    provider_ = provider_config_by_name("anthropic");
  }
  // Replaces the row's default even when empty, and is copied into base_url_ so the accessor and
  // the row agree.
  if (base_url) provider_.base_url = std::move(*base_url);
  base_url_ = provider_.base_url;
}

http::Headers LlmClient::build_llm_request_headers() const {
  http::Headers headers = {{"Content-Type", "application/json"}};
  // With an empty key no Authorization or x-api-key header is sent; None and GoogleKey rows add no
  // key header here.
  if (provider_.auth == AuthStyle::Bearer && !api_key_.empty()) {
    headers.emplace_back("Authorization", "Bearer " + api_key_);
  }
  if (provider_.auth == AuthStyle::XApiKey && !api_key_.empty()) {
    headers.emplace_back("x-api-key", api_key_);
  }
  // The version header depends only on the row being "anthropic" with XApiKey, so it is sent even
  // when the key is empty.
  if (provider_.auth == AuthStyle::XApiKey && provider_.id == "anthropic") {
    headers.emplace_back("anthropic-version", "2023-06-01");
  }
  // The organization and project headers go out for every provider whenever set and non-empty, not
  // only for OpenAI rows.
  if (openai_organization_ && !openai_organization_->empty()) {
    headers.emplace_back("OpenAI-Organization", *openai_organization_);
  }
  if (openai_project_ && !openai_project_->empty()) {
    headers.emplace_back("OpenAI-Project", *openai_project_);
  }
  return headers;
}

std::string LlmClient::llm_endpoint_url() const {
  const std::string base(trim_trailing_slashes(base_url_));
  const bool versioned = ends_with(base, "/v1");
  switch (provider_.api_format) {
    // Only the OpenAI-style formats look at `versioned`; the other paths are appended unchanged.
    case ApiFormat::Anthropic:
      return base + "/v1/messages";
    case ApiFormat::OpenAI:
    case ApiFormat::OpenAICompatible:
      return base + (versioned ? "/chat/completions" : "/v1/chat/completions");
    case ApiFormat::OpenAIResponses:
      return base + (versioned ? "/responses" : "/v1/responses");
    // The Google entry is only the collection path; send_google builds its own per-model URL and
    // does not call this.
    case ApiFormat::Google:
      return base + "/v1beta/models";
    case ApiFormat::Minimax:
      return base + "/v1/text/chatcompletion_v2";
  }
  // Reached only for a value outside the enumerators; the bare base is returned.
  return base;
}

Result<std::string, LlmError> LlmClient::send_message(const std::string& model,
                                                      std::vector<ChatMessage> messages,
                                                      std::uint32_t max_tokens,
                                                      std::optional<float> temperature,
                                                      TextSender sender) const {
  // Constructed before the dispatch so the sender is closed on every return, including the
  // UnsupportedProvider error and failures inside a per-format sender.
  SenderRelease release(sender);
  switch (provider_.api_format) {
    case ApiFormat::Anthropic:
      return send_anthropic(model, messages, max_tokens, temperature, sender);
    case ApiFormat::OpenAI:
    case ApiFormat::OpenAICompatible:
      return send_openai(model, messages, max_tokens, temperature, sender);
    case ApiFormat::OpenAIResponses:
      return send_responses(model, messages, max_tokens, temperature, sender);
    case ApiFormat::Google:
      // Google requests take no temperature; the argument is dropped here.
      return send_google(model, messages, max_tokens, sender);
    case ApiFormat::Minimax:
      // Minimax has an endpoint URL but no sender, so it falls through to the UnsupportedProvider
      // error carrying the name "Minimax".
      break;
  }
  return Err(LlmError::unsupported_provider(std::string(to_string(provider_.api_format))));
}

http::Request LlmClient::post(std::string url, http::Headers headers, const json& body) const {
  // The body is serialized compactly and wrapped by model_post, which adds the POST method and the
  // silence limit.
  return model_post(std::move(url), std::move(headers), dump_compact(body));
}

Result<std::string, LlmError> LlmClient::send_anthropic(const std::string& model,
                                                        const std::vector<ChatMessage>& messages,
                                                        std::uint32_t max_tokens,
                                                        std::optional<float> temperature,
                                                        const TextSender& sender) const {
  // sender != nullptr decides whether the body asks for a streamed reply, which must agree with
  // exchange reading the reply streamed.
  const json body =
      anthropic_chat_body(model, messages, max_tokens, temperature, sender != nullptr);
  return exchange(post(llm_endpoint_url(), build_llm_request_headers(), body), sender);
}

Result<std::string, LlmError> LlmClient::send_openai(const std::string& model,
                                                     const std::vector<ChatMessage>& messages,
                                                     std::uint32_t max_tokens,
                                                     std::optional<float> temperature,
                                                     const TextSender& sender) const {
  const json body = openai_chat_body(provider_.api_format, model, messages, max_tokens, temperature,
                                     sender != nullptr);
  return exchange(post(llm_endpoint_url(), build_llm_request_headers(), body), sender);
}

Result<std::string, LlmError> LlmClient::send_responses(const std::string& model,
                                                        const std::vector<ChatMessage>& messages,
                                                        std::uint32_t max_tokens,
                                                        std::optional<float> temperature,
                                                        const TextSender& sender) const {
  const json body =
      responses_chat_body(model, messages, max_tokens, temperature, sender != nullptr);
  return exchange(post(llm_endpoint_url(), build_llm_request_headers(), body), sender);
}

Result<std::string, LlmError> LlmClient::send_google(const std::string& model,
                                                     const std::vector<ChatMessage>& messages,
                                                     std::uint32_t max_tokens,
                                                     const TextSender& sender) const {
  const std::string_view base = trim_trailing_slashes(base_url_);
  const std::string url =
      sender ? fmt::format("{}/v1beta/models/{}:streamGenerateContent?alt=sse", base, model)
             : fmt::format("{}/v1beta/models/{}:generateContent", base, model);
  // Built here rather than by build_llm_request_headers: the key is sent even when empty and no
  // organization or project header is added.
  http::Headers headers = {{"Content-Type", "application/json"}, {"x-goog-api-key", api_key_}};
  return exchange(post(url, std::move(headers), google_chat_body(messages, max_tokens)), sender);
}

Result<std::string, LlmError> LlmClient::exchange(const http::Request& request,
                                                  const TextSender& sender) const {
  if (sender) {
    // The reader is chosen by API format, so its stream parsing must match the body the per-format
    // sender asked for.
    auto reader = make_reply_stream_reader(provider_.api_format, sender);
    return send_streamed(*client_, request, *reader);
  }
  auto body = send_for_body(*client_, request);
  // Transport and status errors pass through unchanged from send_for_body.
  if (!body) return Err(std::move(body).error());
  const auto reply = parse_json(*body);
  // A success body that is not JSON becomes an Http error via undecodable_body, not a Parse error.
  if (!reply) return Err(LlmError::undecodable_body());
  // A JSON body without text at the expected place still succeeds, with the empty text.
  return whole_reply_text(provider_.api_format, *reply);
}

std::string whole_reply_text(ApiFormat format, const json& reply) {
  switch (format) {
    case ApiFormat::Anthropic:
      // Only the first content block is read: {"content":[{"text":"Hi"},{"text":"!"}]} gives "Hi".
      return string_at(reply, {"content", nullptr, "text"});
    case ApiFormat::OpenAI:
    case ApiFormat::OpenAICompatible:
      return string_at(reply, {"choices", nullptr, "message", "content"});
    case ApiFormat::OpenAIResponses:
      // A Responses body without an output_text gives the empty text through value_or.
      return extract_response_text(reply).value_or("");
    case ApiFormat::Google:
      return string_at(reply, {"candidates", nullptr, "content", "parts", nullptr, "text"});
    case ApiFormat::Minimax:
      break;
  }
  // Minimax and values outside the enum give the empty text.
  return {};
}

}  // namespace tandri
