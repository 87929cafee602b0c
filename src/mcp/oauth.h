#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "mcp/limits.h"
#include "platform/result.h"

namespace tandri {

// An OAuth 2.0 client id and secret, as stored with a server.
struct ClientCredentials {
  std::string client_id;
  std::string client_secret;
};

// Fetches an access token by the client-credentials grant from the token URL that belongs
// to `server_url`. `limits.token_request` bounds the wait for the reply's status and
// headers, and `limits.token_reply_bytes` the body. A request still running at `deadline`
// (that of the tool call it serves) is abandoned. The secret goes only into the form body
// and only over HTTPS or to a loopback address; no redirect is followed. The error is the
// text callers show.
Result<std::string, std::string> fetch_oauth_token(
    const std::string& server_url, const ClientCredentials& credentials, const McpLimits& limits,
    std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);

}  // namespace tandri
