#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "llm_client/chat_message.h"
#include "llm_client/llm_error.h"
#include "llm_client/providers.h"
#include "llm_client/reply_stream.h"
#include "platform/http.h"
#include "platform/result.h"

namespace tandri {

// The provider-neutral client for plain chat without tools. Made per command from the
// settings and dropped with it; the model is passed to each call. Requests have no time
// limit.
class LlmClient {
 public:
  // The provider comes from `provider` when given, else from `model`, else "anthropic". A
  // given `base_url` (even an empty one) replaces the provider's default endpoint.
  LlmClient(std::string api_key, std::optional<std::string> base_url,
            std::optional<std::string> provider, std::optional<std::string> model,
            std::optional<std::string> openai_organization,
            std::optional<std::string> openai_project);

  const std::string& api_key() const { return api_key_; }
  const std::string& base_url() const { return base_url_; }
  const ProviderConfig& provider() const { return provider_; }

  // The headers of a request in every format but Google, in order.
  http::Headers build_llm_request_headers() const;

  // The request URL of the provider's API format.
  std::string llm_endpoint_url() const;

  // Sends the conversation and returns the whole reply text. With a sender the reply is
  // streamed: after every piece the sender receives the whole text so far, and it is
  // closed when the call returns.
  Result<std::string, LlmError> send_message(const std::string& model,
                                             std::vector<ChatMessage> messages,
                                             std::uint32_t max_tokens,
                                             std::optional<float> temperature,
                                             TextSender sender = nullptr) const;

  // Whether a model server answers at the base URL: its OpenAI-style model list, else an
  // Ollama-style tag list, each asked with no key and a 5 s limit.
  bool check_local_service() const;

 private:
  http::Request post(std::string url, http::Headers headers, const json& body) const;
  Result<std::string, LlmError> send_anthropic(const std::string& model,
                                               const std::vector<ChatMessage>& messages,
                                               std::uint32_t max_tokens,
                                               std::optional<float> temperature,
                                               const TextSender& sender) const;
  Result<std::string, LlmError> send_openai(const std::string& model,
                                            const std::vector<ChatMessage>& messages,
                                            std::uint32_t max_tokens,
                                            std::optional<float> temperature,
                                            const TextSender& sender) const;
  Result<std::string, LlmError> send_responses(const std::string& model,
                                               const std::vector<ChatMessage>& messages,
                                               std::uint32_t max_tokens,
                                               std::optional<float> temperature,
                                               const TextSender& sender) const;
  Result<std::string, LlmError> send_google(const std::string& model,
                                            const std::vector<ChatMessage>& messages,
                                            std::uint32_t max_tokens,
                                            const TextSender& sender) const;
  // Sends and reads the reply: streamed with a sender, else whole, the text taken from the
  // parsed body by `whole_reply_text`.
  Result<std::string, LlmError> exchange(const http::Request& request,
                                         const TextSender& sender) const;

  std::string api_key_;
  std::string base_url_;
  ProviderConfig provider_;
  std::optional<std::string> openai_organization_;
  std::optional<std::string> openai_project_;
  std::unique_ptr<http::HttpClient> client_;
};

// The reply text of a whole (not streamed) reply in `format`, from the parsed body; the
// empty text when the body holds none at the expected place.
std::string whole_reply_text(ApiFormat format, const json& reply);

}  // namespace tandri
