#include "mcp/oauth.h"

#include <atomic>

#include <fmt/format.h>

#include "mcp/http_status.h"
#include "mcp/limits.h"
#include "mcp/server_url.h"
#include "platform/http.h"
#include "platform/json_util.h"

namespace tandri {

Result<std::string, std::string> fetch_oauth_token(const std::string& server_url,
                                                   const ClientCredentials& credentials,
                                                   std::chrono::milliseconds limit) {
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
  // The limit covers the wait for the head only: once the body starts it may take its time.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  std::atomic<bool> head_arrived = false;
  request.cancelled = [&] {
    return !head_arrived.load() && std::chrono::steady_clock::now() >= deadline;
  };
  std::string body;
  const http::BodyCallback collect = [&](const http::ResponseHead&, std::string_view piece) {
    head_arrived = true;
    body.append(piece);
    return true;
  };

  // One client for this one request; it follows no redirect.
  const http::HttpClient client;
  auto head = client.stream(request, collect);
  if (!head) {
    const http::HttpError& error = head.error();
    switch (error.kind) {
      case http::HttpError::Kind::Cancelled:
        return Err(fmt::format("OAuth request timed out after {} seconds", whole_seconds(limit)));
      case http::HttpError::Kind::Builder:
        return Err(std::string("OAuth request failed: builder error"));
      case http::HttpError::Kind::Send:
        return Err(fmt::format("OAuth request failed: error sending request for url ({})",
                               url_for_display(token_url)));
      case http::HttpError::Kind::Body:
        // The head arrived: a failed status still reports it, with what body there was.
        if (error.status < 200 || error.status > 299) {
          return Err(fmt::format("OAuth request failed: {} - ", status_with_reason(error.status)));
        }
        return Err(std::string("error decoding response body"));
    }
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
