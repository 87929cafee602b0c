#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "mcp/limits.h"
#include "mcp/oauth.h"
#include "mcp/types.h"
#include "platform/http.h"
#include "platform/json_util.h"
#include "platform/result.h"

namespace tandri {

// Why an MCP request failed; `message` is the text callers show.
struct McpRequestError {
  std::string message;
  bool timed_out = false;  // the caller's deadline passed
};

// The JSON-RPC client of one MCP server over streamable HTTP: each message is one POST to
// the endpoint, and each answer is the reply's JSON body or the response message inside
// the event stream the server may answer with.
//
// The session id and the access token may be renewed while tool calls run: a request whose
// session the server no longer knows (404) starts a new session once and is sent again, and
// a request whose token is refused (401) fetches a new token once and is sent again.
class HttpMcpClient {
 public:
  // `access_token` is the bare token; requests carry it as "Bearer {token}". `credentials`,
  // when given, let the client fetch a new token after a 401.
  HttpMcpClient(const std::string& server_url, std::optional<std::string> access_token,
                std::optional<ClientCredentials> credentials = std::nullopt, McpLimits limits = {});

  const std::string& endpoint() const { return endpoint_; }

  // Sends "initialize", keeps the session id of its reply, then sends the initialized
  // notification. Returns the initialize reply.
  Result<json, McpRequestError> initialize();

  // Sends "tools/list" and returns the whole reply.
  Result<json, McpRequestError> list_tools();

  // Sends "tools/call" (null arguments go as {}) and returns the whole reply. A call still
  // running at `deadline`, in a request or in renewing the token or the session, is
  // abandoned with `timed_out` set.
  Result<json, McpRequestError> call_tool(
      const std::string& name, const json& arguments,
      std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);

 private:
  struct Reply;
  enum class Kind { Initialize, Notification, Request };

  using Deadline = std::optional<std::chrono::steady_clock::time_point>;

  // Sends one message, renewing the session or the token once when the server asks for it.
  Result<Reply, McpRequestError> exchange(const std::string& method, const json& params, Kind kind,
                                          Deadline deadline);
  Result<Reply, McpRequestError> send_once(const std::string& body, Kind kind,
                                           Deadline deadline) const;
  // The result of a request that must answer with a JSON-RPC message.
  Result<json, McpRequestError> request(const std::string& method, const json& params,
                                        Deadline deadline);
  Result<json, McpRequestError> start_session(Deadline deadline);
  Status<McpRequestError> send_initialized_notification(Deadline deadline);
  Status<McpRequestError> renew_session(const std::optional<std::string>& failed_session,
                                        Deadline deadline);
  Status<McpRequestError> renew_token(const std::optional<std::string>& failed_token,
                                      Deadline deadline);

  std::optional<std::string> session_id() const;
  std::optional<std::string> access_token() const;

  const std::string server_url_;
  const std::string endpoint_;
  const std::optional<ClientCredentials> credentials_;
  const McpLimits limits_;
  http::HttpClient http_;
  std::atomic<std::uint64_t> next_id_ = 1;

  mutable std::mutex state_mutex_;  // guards the two below
  std::optional<std::string> session_id_;
  std::optional<std::string> access_token_;
  // One renewal of each kind at a time; a session renewal may renew the token inside it,
  // never the other way round. A call waits for another's renewal only until its deadline.
  std::timed_mutex session_renewal_mutex_;
  std::timed_mutex token_renewal_mutex_;
};

// The tools of a "tools/list" reply, each marked with `server_id`; empty unless the reply
// holds a "result" object with a "tools" array.
std::vector<McpTool> tools_from_listing(const json& reply, const std::string& server_id);

}  // namespace tandri
