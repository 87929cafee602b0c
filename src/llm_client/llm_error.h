#pragma once

#include <optional>
#include <string>

#include "platform/http.h"

namespace tandri {

// The error of a model call. The Anthropic client uses it too (as ClaudeError) and never
// produces UnsupportedProvider.
struct LlmError {
  enum class Kind {
    Http,                 // sending failed, or the reply body could not be read or decoded
    Api,                  // the provider answered with an error: its body as text
    Parse,                // reserved: no call of the model clients produces it
    UnsupportedProvider,  // an API format no request code serves: the format's name
  };

  Kind kind;
  std::string text;  // the HTTP client's message for Http; the carried text otherwise
  std::optional<http::HttpError> http;  // set for Http

  static LlmError from_http(http::HttpError error) {
    std::string text = error.message;
    return {Kind::Http, std::move(text), std::move(error)};
  }
  static LlmError api(std::string body) { return {Kind::Api, std::move(body), std::nullopt}; }
  static LlmError unsupported_provider(std::string name) {
    return {Kind::UnsupportedProvider, std::move(name), std::nullopt};
  }
  // A reply body that is not what its format promises.
  static LlmError undecodable_body() {
    return from_http({http::HttpError::Kind::Body, "error decoding response body", {}, 0});
  }
  // A streamed reply whose body ended before the reply did (the connection closed early).
  static LlmError cut_short() {
    return from_http({http::HttpError::Kind::Body, kReplyCutShort, {}, 0});
  }
  static constexpr const char* kReplyCutShort = "the reply ended before it was complete";

  // True when the request was sent but no reply came back at all (no connection, TLS
  // failure, a connection closed before the reply's head).
  bool no_answer() const {
    return kind == Kind::Http && http && http->kind == http::HttpError::Kind::Send;
  }

  // "HTTP error: …", "API error: …", "Parse error: …" or "Unsupported provider: …".
  std::string display() const;
  std::string to_string() const { return display(); }
};

}  // namespace tandri
