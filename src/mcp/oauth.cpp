#include "mcp/oauth.h"

#include <fmt/format.h>

#include "mcp/http_status.h"
#include "mcp/limits.h"
#include "mcp/server_url.h"
#include "platform/http.h"
#include "platform/json_util.h"

namespace tandri {

Result<std::string, std::string> fetch_oauth_token(
    const std::string& server_url, const ClientCredentials& credentials, const McpLimits& limits,
    std::optional<std::chrono::steady_clock::time_point> deadline) {
  const std::string token_url = oauth_token_url(server_url);
  if (!may_carry_credentials(token_url)) {
    return Err(
        fmt::format("OAuth request failed: refusing to send credentials over plain HTTP to {}",
                    url_for_display(token_url)));
  }

  http::Request request;
  request.method = "POST";
  request.url = token_url;
  http::set_form_body(request, {{"grant_type", "client_credentials"},
                                {"client_id", credentials.client_id},
                                {"client_secret", credentials.client_secret}});
  // The limit covers the wait for the head only: once it has come, the body may take its
  // time, up to the deadline of the call that needs the token, if any.
  request.head_timeout = limits.token_request;
  if (deadline) {
    request.cancelled = [at = *deadline] { return std::chrono::steady_clock::now() >= at; };
  }
  std::string body;
  bool too_large = false;
  const http::BodyCallback collect = [&](const http::ResponseHead&, std::string_view piece) {
    if (body.size() + piece.size() > limits.token_reply_bytes) {
      too_large = true;
      return false;
    }
    body.append(piece);
    return true;
  };

  // One client for this one request; it follows no redirect.
  const http::HttpClient client;
  auto head = client.stream(request, collect);
  if (!head && head.error().kind != http::HttpError::Kind::Body) {
    const http::HttpError& error = head.error();
    if (error.kind == http::HttpError::Kind::Cancelled)
      return Err(std::string("OAuth request abandoned at the tool call's deadline"));
    if (error.kind == http::HttpError::Kind::Builder)
      return Err(std::string("OAuth request failed: builder error"));
    if (error.timed_out()) {
      return Err(fmt::format("OAuth request timed out after {} seconds",
                             whole_seconds(limits.token_request)));
    }
    return Err(fmt::format("OAuth request failed: error sending request for url ({})",
                           url_for_display(token_url)));
  }
  // The head arrived. A body that broke off or passed the limit is not read: a failed status
  // is still reported, with an empty body text.
  if (!head || too_large) {
    const int status = head ? head->status : head.error().status;
    if (status < 200 || status > 299)
      return Err(fmt::format("OAuth request failed: {} - ", status_with_reason(status)));
    if (too_large) return Err(reply_too_large_error(limits.token_reply_bytes));
    return Err(std::string("error decoding response body"));
  }
  const http::Response response{std::move(*head), std::move(body)};
  if (!response.head.success()) {
    return Err(fmt::format("OAuth request failed: {} - {}",
                           status_with_reason(response.head.status), response.text()));
  }
  auto reply = parse_json(response.body);
  if (!reply) return Err(std::string("error decoding response body"));
  const std::string* token = json_string_member(*reply, "access_token");
  if (token == nullptr) return Err(std::string("No access_token in OAuth response"));
  return *token;
}

}  // namespace tandri
