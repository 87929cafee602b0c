#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/http.h"
#include "platform/json_util.h"
#include "platform/result.h"

namespace tandri::docker {

// Why an Engine request failed. `display()` is the text the Docker tools show for it.
struct EngineError {
  enum class Kind {
    Status,  // the Engine answered with an error status: "Docker responded with status code {}: {}"
    Json,    // a reply that is not the JSON expected: "Failed to deserialize JSON: {}"
    Timeout,    // no reply head within the request limit: "Timeout error"
    Stream,     // an item of a reply stream carried an "error": "Docker stream error"
    Builder,    // the request could not be built: "Unable to parse URL: {}"
    Transport,  // the socket could not be reached or the reply broke off
    Cancelled,  // the caller's cancel flag ended the request
  };

  Kind kind;
  std::string message;  // Status: the Engine's message; otherwise the cause
  int status = 0;       // Status: the HTTP status code

  static EngineError json(std::string cause) { return {Kind::Json, std::move(cause)}; }
  static EngineError stream() { return {Kind::Stream, {}}; }

  std::string display() const;
};

// The client's time limits. Fixed for the tools; tests shorten them.
struct EngineLimits {
  // Each request's wait for the head of its reply (a pull's is under the pull's deadline
  // instead). A streamed body (a followed log, a pull's progress, the wait reply) is not
  // limited, so a long command is never cut short.
  std::chrono::milliseconds head_timeout{std::chrono::seconds(120)};
  // A whole image pull, from sending the request to the end of its progress stream.
  std::chrono::milliseconds pull_deadline{std::chrono::seconds(120)};
};

// One request to the Engine. Every request carries "Content-Type: application/json".
struct EngineRequest {
  std::string method = "GET";
  std::string path;  // below the version prefix, e.g. "/containers/json"; already encoded
  std::vector<std::pair<std::string, std::string>> query;  // form-encoded in this order
  http::Headers headers;                                   // besides the content type
  std::optional<std::string> body;
  std::function<bool()> cancelled;  // polled while the request runs; true abandons it
  // False when the caller's own deadline, never later than the client's limit on the head,
  // covers the wait for the head: that deadline is then the one that ends and reports it.
  bool head_limited = true;
};

// A Docker Engine API client over the Engine's unix socket, for one tool call: creating it
// opens nothing, and its connections close with it. Requests go to API version 1.47; an
// Engine that answers that this version is too new is asked once more with the highest
// version it names, which then serves the client's later requests too.
class EngineClient {
 public:
  explicit EngineClient(std::string socket_path, EngineLimits limits = {});

  // Sends the request and reads the whole body of a successful (2xx) reply.
  Result<std::string, EngineError> send(const EngineRequest& request);

  // Sends the request and parses the body of a successful reply as JSON.
  Result<json, EngineError> send_json(const EngineRequest& request);

  // Sends the request and hands the body of a successful reply to `on_piece` as it arrives,
  // until it ends or `on_piece` returns false. An error reply is read whole into the error.
  Status<EngineError> stream(const EngineRequest& request,
                             const std::function<bool(std::string_view)>& on_piece);

  const EngineLimits& limits() const { return limits_; }
  const std::string& api_version() const { return api_version_; }
  const std::string& socket_path() const { return socket_path_; }

 private:
  Status<EngineError> exchange(const EngineRequest& request,
                               const std::function<bool(std::string_view)>& on_piece);
  Status<EngineError> exchange_once(const EngineRequest& request,
                                    const std::function<bool(std::string_view)>& on_piece);
  EngineError transport_error(const http::HttpError& error) const;

  std::string socket_path_;
  EngineLimits limits_;
  std::string api_version_ = "1.47";
  http::HttpClient http_;
};

// A JSON number that fits a signed 64-bit integer; nothing for any other value.
std::optional<std::int64_t> json_int64(const json& value);

// `text` fit for one segment of a request path: characters outside the unreserved set and
// the ones image references use ("/", ":", "@") are percent-encoded, and a dot segment has
// its dots encoded, so that no name can step to another path or add a query.
std::string engine_path_part(std::string_view text);

}  // namespace tandri::docker
