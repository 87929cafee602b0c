#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/result.h"

namespace tandri::http {

// Header pairs in the order they are sent or were received.
using Headers = std::vector<std::pair<std::string, std::string>>;

// The value of the first header named `name` (compared without regard to case).
std::optional<std::string_view> find_header(const Headers& headers, std::string_view name);

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;
  std::optional<std::string> body;
  // Limit on the whole exchange, body included; none means the request may wait forever.
  std::optional<std::chrono::milliseconds> timeout;
  // Limit on the wait for the reply's head alone: a streamed body may then take as long as
  // it takes.
  std::optional<std::chrono::milliseconds> head_timeout;
  // Limit on a silence: the request fails once this long passes without a byte sent or
  // received, however long the whole exchange takes.
  std::optional<std::chrono::milliseconds> idle_timeout;
  // When set, the connection goes through this unix socket instead of TCP; the URL still
  // gives the path and the Host header.
  std::string unix_socket;
  // Polled while the request runs; true aborts it with a Cancelled error.
  std::function<bool()> cancelled;
};

// Sets `text` as the body and adds "Content-Type: application/json" unless the request
// already names a content type.
void set_json_body(Request& request, std::string text);

// The fields in application/x-www-form-urlencoded form ("a=1&b=x%3Ay"), for a body or a query.
std::string form_urlencoded(const std::vector<std::pair<std::string, std::string>>& fields);

// Sets the fields as an application/x-www-form-urlencoded body, with its content type.
void set_form_body(Request& request,
                   const std::vector<std::pair<std::string, std::string>>& fields);

struct ResponseHead {
  int status = 0;
  Headers headers;

  bool success() const { return status >= 200 && status <= 299; }
  // The charset parameter of the Content-Type header; empty when it names none.
  std::string charset() const;
};

struct Response {
  ResponseHead head;
  std::string body;  // raw bytes

  // The body decoded by the charset the response declares (UTF-8 when none).
  std::string text() const;
};

struct HttpError {
  enum class Kind {
    Builder,    // the request could not be built (bad URL, refused header); nothing was sent
    Send,       // no reply head arrived: no connection, TLS failure, time-out before the head
    Body,       // the head arrived but the body could not be read to its end
    Cancelled,  // the caller's cancel flag stopped the request
  };

  Kind kind;
  std::string message;  // what callers show, e.g. "error sending request for url (…)"
  std::string detail;   // the transport's own reason, for diagnostics
  int status = 0;       // the status of the reply head, when one arrived

  const std::string& display() const { return message; }
  // True when a time limit of the request (`timeout`, `head_timeout` or `idle_timeout`)
  // ended it.
  bool timed_out() const;
};

// Receives the body piece by piece as it arrives, with the head of the response. Returns
// false to stop reading; the request then ends without an error.
using BodyCallback = std::function<bool(const ResponseHead& head, std::string_view piece)>;

// A small HTTP(S) client over libcurl: HTTP/1.1 and HTTP/2, the system CA bundle and the
// standard proxy variables (http_proxy, https_proxy, no_proxy…). No redirects are followed.
// Safe to use from several threads at once; idle connections are kept for reuse.
class HttpClient {
 public:
  HttpClient();
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Sends the request and reads the whole body.
  Result<Response, HttpError> send(const Request& request) const;

  // Sends the request and hands the body to `on_body` as it arrives. Returns the head once
  // the body has ended (or `on_body` stopped it).
  Result<ResponseHead, HttpError> stream(const Request& request, const BodyCallback& on_body) const;

 private:
  struct Pool;
  std::unique_ptr<Pool> pool_;
};

}  // namespace tandri::http
