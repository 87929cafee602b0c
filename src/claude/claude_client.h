#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "llm_client/chat_message.h"
#include "llm_client/llm_error.h"
#include "llm_client/reply_stream.h"
#include "platform/http.h"
#include "platform/result.h"

namespace tandri {

// The Anthropic client's error: Http, Api or Parse with the texts of LlmError.
using ClaudeError = LlmError;

// A small client of the Anthropic Messages API for plain conversations. Requests have no
// time limit. Safe to share between threads.
class ClaudeClient {
 public:
  // Without a base URL, the Anthropic public API. A given one is used exactly as it is.
  explicit ClaudeClient(std::string api_key, std::optional<std::string> base_url = std::nullopt);

  const std::string& base_url() const { return base_url_; }

  // Sends the conversation and waits for the whole reply: the texts of its content blocks.
  Result<std::string, ClaudeError> send_message(std::vector<ChatMessage> messages,
                                                const std::string& model, std::uint32_t max_tokens,
                                                std::optional<float> temperature) const;

  // Sends the conversation and streams the reply: after every piece `sender` receives the
  // whole text so far; it is closed when the call returns. A body that ends before the
  // reply's "message_stop" was cut short: an Http error, not a shorter reply.
  Result<std::string, ClaudeError> stream_message(std::vector<ChatMessage> messages,
                                                  const std::string& model,
                                                  std::uint32_t max_tokens,
                                                  std::optional<float> temperature,
                                                  TextSender sender) const;

 private:
  http::Request request(const std::vector<ChatMessage>& messages, const std::string& model,
                        std::uint32_t max_tokens, std::optional<float> temperature,
                        bool stream) const;

  std::string api_key_;
  std::string base_url_;
  std::unique_ptr<http::HttpClient> client_;
};

// The body of a ClaudeClient request: model, max_tokens, system (only when the
// conversation has a system message), messages ({"role", "content"}), stream, temperature
// (only when given, in its shortest 32-bit form).
ordered_json claude_chat_body(const std::vector<ChatMessage>& messages, const std::string& model,
                              std::uint32_t max_tokens, std::optional<float> temperature,
                              bool stream);

// The text of a whole Messages reply: the texts of its content blocks joined; none when
// the body is not such a reply.
std::optional<std::string> claude_reply_text(const json& reply);

}  // namespace tandri
