/*
 * Speaks MCP's JSON-RPC over Streamable HTTP. exchange builds each body, posts it through
 * send_once, and sends it once more after renewing the OAuth token on a 401 or the session on a
 * 404; request and start_session then take the response message out. The session id and access
 * token are shared state under state_mutex_, read afresh by every send. The renewal mutexes let
 * one concurrent caller renew while the others, finding the value changed, just send again.
 * initialize runs start_session, which stores the session id later requests carry, then sends the
 * initialized notification.
 */
#include "mcp/http_client.h"

#include <algorithm>

#include <fmt/format.h>

#include "mcp/http_status.h"
#include "mcp/server_url.h"
#include "platform/sse.h"
#include "platform/text.h"

namespace tandri {
namespace {

// Used both for a body that failed to arrive and for a reply that carried no JSON-RPC message.
constexpr const char* kDecodingError = "error decoding response body";

// Bodies are JSON maps: every object's keys go out in ascending byte order.
json initialize_params() {
  return {
      {"capabilities", json::object()},
      {"clientInfo",
       {{"name", "quorvel-tandri"}, {"title", "Quorvel AI Tandri Desktop"}, {"version", "0.1.0"}}},
      {"protocolVersion", "2024-11-05"}};
}

McpRequestError deadline_passed() {
  return {"request abandoned at its deadline", true};
}

// Waits for `mutex` until `deadline`, when there is one; false when the deadline came first.
bool lock_before(std::unique_lock<std::timed_mutex>& lock,
                 std::optional<std::chrono::steady_clock::time_point> deadline) {
  // With no deadline the wait is unbounded.
  if (!deadline) {
    lock.lock();
    return true;
  }
  // Returns false once the deadline passes before the mutex is free.
  return lock.try_lock_until(*deadline);
}

McpRequestError exchange_error(const http::HttpError& error, const std::string& endpoint) {
  // Cancelled comes from the request's cancellation check, which fires only when the call's
  // deadline has passed.
  switch (error.kind) {
    case http::HttpError::Kind::Builder:
      return {"builder error"};
    case http::HttpError::Kind::Send:
      return {fmt::format("error sending request for url ({})", url_for_display(endpoint))};
    case http::HttpError::Kind::Body:
      return {kDecodingError};
    case http::HttpError::Kind::Cancelled:
      return deadline_passed();
  }
  // Any kind not listed keeps the transport's own message.
  return {error.message};
}

bool is_event_stream(const http::ResponseHead& head) {
  const auto type = http::find_header(head.headers, "Content-Type");
  if (!type) return false;
  // Parameters after ";" are cut off and white space trimmed: "Text/Event-Stream; charset=utf-8"
  // becomes "Text/Event-Stream", 17 characters, which matches once each byte is lowercased.
  const std::string_view media = trim_ascii_white_space(type->substr(0, type->find(';')));
  return media.size() == 17 &&
         std::equal(media.begin(), media.end(), "text/event-stream", [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == b;
         });
}

// A header value made of visible ASCII characters, spaces and tabs only.
bool is_plain_header_text(std::string_view value) {
  // A tab or any byte from 32 to 126 passes; CR, LF and bytes above 126 fail.
  return std::all_of(value.begin(), value.end(),
                     [](unsigned char c) { return c == '\t' || (c >= 32 && c <= 126); });
}

}  // namespace

struct HttpMcpClient::Reply {
  int status = 0;
  http::Headers headers;
  std::optional<json> message;  // the JSON-RPC message the body carried, if any
  // What this attempt actually sent, so a renewal can tell whether another call has already
  // replaced it.
  std::optional<std::string> sent_session;
  std::optional<std::string> sent_token;
};

HttpMcpClient::HttpMcpClient(const std::string& server_url, std::optional<std::string> access_token,
                             std::optional<ClientCredentials> credentials, McpLimits limits)
    : server_url_(server_url),
      endpoint_(mcp_endpoint(server_url)),
      credentials_(std::move(credentials)),
      limits_(limits),
      access_token_(std::move(access_token)) {}

std::optional<std::string> HttpMcpClient::session_id() const {
  std::lock_guard lock(state_mutex_);
  return session_id_;
}

std::optional<std::string> HttpMcpClient::access_token() const {
  std::lock_guard lock(state_mutex_);
  return access_token_;
}

Result<HttpMcpClient::Reply, McpRequestError> HttpMcpClient::send_once(const std::string& body,
                                                                       Kind kind,
                                                                       Deadline deadline) const {
  Reply reply;
  // An initialize request carries no session id, even when one is stored.
  if (kind != Kind::Initialize) reply.sent_session = session_id();
  reply.sent_token = access_token();
  // Refused before anything is sent when the endpoint may not carry credentials.
  if (reply.sent_token && !may_carry_credentials(endpoint_)) {
    return Err(McpRequestError{fmt::format("refusing to send an access token over plain HTTP to {}",
                                           url_for_display(endpoint_))});
  }

  http::Request request;
  request.method = "POST";
  request.url = endpoint_;
  // Streamable HTTP servers answer with either form and refuse clients that accept only one.
  request.headers.emplace_back("Accept", "application/json, text/event-stream");
  if (reply.sent_session) request.headers.emplace_back("Mcp-Session-Id", *reply.sent_session);
  if (reply.sent_token)
    request.headers.emplace_back("Authorization", "Bearer " + *reply.sent_token);
  http::set_json_body(request, body);
  // The time-out bounds this one request; the call's deadline is checked separately through the
  // cancellation callback.
  request.timeout = limits_.request;
  if (deadline) {
    request.cancelled = [at = *deadline] { return std::chrono::steady_clock::now() >= at; };
  }

  // Either form of body is kept in pieces that the parse frees as it reads them, so a long
  // reply peaks at about twice its size.
  JsonPieces raw;
  SseDataReader events;
  std::optional<bool> stream;  // known once the body starts
  std::size_t received = 0;
  bool too_large = false;
  // The response is the first message that is no request or notification of the server's.
  const auto take_response = [&](JsonPieces data) {
    auto message = parse_json(std::move(data));
    // An unparsable message, a non-object or one with a "method" member is skipped, and reading
    // goes on.
    if (!message || !message->is_object() || message->contains("method")) return true;
    reply.message = std::move(*message);
    return false;  // stop reading: the stream may stay open after the response
  };
  const http::BodyCallback on_body = [&](const http::ResponseHead& head, std::string_view piece) {
    // The form is decided from the head seen with the first piece.
    if (!stream) stream = is_event_stream(head);
    if (kind == Kind::Notification) return true;  // its body is not read
    // Counted as it arrives, whatever its form, so a reply past the limit is never held.
    received += piece.size();
    if (received > limits_.reply_bytes) {
      too_large = true;
      return false;
    }
    // A plain JSON body is only gathered here and parsed once it has ended.
    if (!*stream) {
      raw.append(piece);
      return true;
    }
    // The reader returns false once take_response has the response, which ends the transfer.
    return events.feed(piece, take_response);
  };

  auto head = http_.stream(request, on_body);
  if (!head) return Err(exchange_error(head.error(), endpoint_));
  reply.status = head->status;
  reply.headers = std::move(head->headers);
  // For a notification only the status and headers count.
  if (kind == Kind::Notification) return reply;
  // Checked after the transfer, since the callback could only stop it early.
  if (too_large) return Err(McpRequestError{reply_too_large_error(limits_.reply_bytes)});
  // A body without any piece leaves the form unset, so the head decides; finish hands over a last
  // event that lacked its blank line.
  if (stream.value_or(is_event_stream(*head))) {
    if (!reply.message) events.finish(take_response);
  } else if (auto message = parse_json(std::move(raw))) {
    reply.message = std::move(*message);
  }
  return reply;
}

Result<HttpMcpClient::Reply, McpRequestError> HttpMcpClient::exchange(const std::string& method,
                                                                      const json& params, Kind kind,
                                                                      Deadline deadline) {
  // Each renewal happens at most once, so a call sends at most three times: a 401 renews the
  // token, a following 404 renews the session, and the third reply is returned whatever its
  // status.
  bool session_renewed = false;
  bool token_renewed = false;
  for (;;) {
    json body = {{"jsonrpc", "2.0"}, {"method", method}, {"params", params}};
    // The body is rebuilt on each pass, so a retried request gets a fresh id; notifications carry
    // none.
    if (kind != Kind::Notification) body["id"] = next_id_.fetch_add(1);
    auto reply = send_once(dump_compact(body), kind, deadline);
    if (!reply) return reply;
    // A 401 is retried only when a token was sent and credentials exist to fetch another.
    if (reply->status == 401 && reply->sent_token && credentials_ && !token_renewed) {
      token_renewed = true;
      if (auto renewed = renew_token(reply->sent_token, deadline); !renewed)
        return Err(renewed.error());
      continue;
    }
    // Only ordinary requests renew the session; initialize sends none, and a notification's answer
    // is left as it came.
    if (reply->status == 404 && reply->sent_session && kind == Kind::Request && !session_renewed) {
      session_renewed = true;
      if (auto renewed = renew_session(reply->sent_session, deadline); !renewed)
        return Err(renewed.error());
      continue;
    }
    return reply;
  }
}

Result<json, McpRequestError> HttpMcpClient::request(const std::string& method, const json& params,
                                                     Deadline deadline) {
  auto reply = exchange(method, params, Kind::Request, deadline);
  if (!reply) return Err(std::move(reply).error());
  // Any status with a message is returned as that message; only a missing one is an error.
  if (!reply->message) return Err(McpRequestError{kDecodingError});
  return std::move(*reply->message);
}

Result<json, McpRequestError> HttpMcpClient::start_session(Deadline deadline) {
  auto reply = exchange("initialize", initialize_params(), Kind::Initialize, deadline);
  if (!reply) return Err(std::move(reply).error());
  std::optional<std::string> session;
  // A missing header clears the stored session id.
  if (auto header = http::find_header(reply->headers, "Mcp-Session-Id")) {
    if (!is_plain_header_text(*header))
      return Err(McpRequestError{"failed to convert header to a str"});
    session = std::string(*header);
  }
  {
    std::lock_guard lock(state_mutex_);
    // The id is stored even when the reply carried no message.
    session_id_ = std::move(session);
  }
  if (!reply->message) return Err(McpRequestError{kDecodingError});
  // Sent after the id is stored, so the notification carries the new session.
  if (auto sent = send_initialized_notification(deadline); !sent) return Err(sent.error());
  return std::move(*reply->message);
}

Status<McpRequestError> HttpMcpClient::send_initialized_notification(Deadline deadline) {
  auto reply = exchange("notifications/initialized", json::object(), Kind::Notification, deadline);
  if (!reply) return Err(std::move(reply).error());
  // Only a 2xx status counts as delivered.
  if (reply->status < 200 || reply->status > 299) {
    return Err(McpRequestError{fmt::format("Failed to send initialized notification: {}",
                                           status_with_reason(reply->status))});
  }
  return Unit{};
}

Status<McpRequestError> HttpMcpClient::renew_session(
    const std::optional<std::string>& failed_session, Deadline deadline) {
  // One renewal at a time; the others wait, no longer than their deadline.
  std::unique_lock lock(session_renewal_mutex_, std::defer_lock);
  if (!lock_before(lock, deadline)) return Err(deadline_passed());
  if (session_id() != failed_session) return Unit{};  // another call renewed it meanwhile
  // The new session goes through exchange as an initialize, so a 404 here never starts another
  // session renewal.
  auto started = start_session(deadline);
  if (!started) return Err(std::move(started).error());
  return Unit{};
}

Status<McpRequestError> HttpMcpClient::renew_token(const std::optional<std::string>& failed_token,
                                                   Deadline deadline) {
  std::unique_lock lock(token_renewal_mutex_, std::defer_lock);
  if (!lock_before(lock, deadline)) return Err(deadline_passed());
  if (access_token() != failed_token) return Unit{};  // another call renewed it meanwhile
  // credentials_ is set here: exchange renews a token only when credentials exist.
  auto token = fetch_oauth_token(server_url_, *credentials_, limits_, deadline);
  if (!token) {
    // Whatever ended it, a token request that outlasted the call is the call's time-out.
    if (deadline && std::chrono::steady_clock::now() >= *deadline) return Err(deadline_passed());
    return Err(McpRequestError{fmt::format("OAuth failed: {}", token.error())});
  }
  // The new token is stored under the state lock, so a concurrent send reads the whole value.
  std::lock_guard state(state_mutex_);
  access_token_ = std::move(*token);
  return Unit{};
}

Result<json, McpRequestError> HttpMcpClient::initialize() {
  // The handshake and the tool listing run without a deadline.
  return start_session(std::nullopt);
}

Result<json, McpRequestError> HttpMcpClient::list_tools() {
  return request("tools/list", json::object(), std::nullopt);
}

Result<json, McpRequestError> HttpMcpClient::call_tool(const std::string& name,
                                                       const json& arguments, Deadline deadline) {
  // Null arguments are sent as an empty object.
  json params = {{"arguments", arguments.is_null() ? json::object() : arguments}, {"name", name}};
  return request("tools/call", params, deadline);
}

std::vector<McpTool> tools_from_listing(const json& reply, const std::string& server_id) {
  std::vector<McpTool> tools;
  const json* result = json_member(reply, "result");
  // A missing or malformed result yields an empty list, not an error.
  if (result == nullptr || !result->is_object()) return tools;
  const json* listed = json_member(*result, "tools");
  if (listed == nullptr || !listed->is_array()) return tools;
  for (const json& entry : *listed) {
    const json* schema = json_member(entry, "inputSchema");
    // Each tool is tagged with its server's id; a missing name or description becomes empty text
    // and a missing schema an empty object.
    tools.push_back({server_id, json_string_or_empty(entry, "name"),
                     json_string_or_empty(entry, "description"),
                     schema ? *schema : json::object()});
  }
  return tools;
}

}  // namespace tandri
