#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace tandri {

// The MCP client's limits. The defaults are the product's; tests shorten them.
struct McpLimits {
  // One MCP request, from sending until its reply body has been read.
  std::chrono::milliseconds request = std::chrono::seconds(30);
  // The token request, until the reply's status and headers have arrived.
  std::chrono::milliseconds token_request = std::chrono::seconds(15);
  // One tool call, counted once the server's client has been found; a token or session
  // renewal inside the call counts too.
  std::chrono::milliseconds tool_call = std::chrono::seconds(60);
  // The largest reply body an MCP request reads, JSON or event stream, in whole MiB; a
  // larger one is refused as it passes the limit. Far above any real tool result.
  std::size_t reply_bytes = std::size_t{64} << 20;
  // The same for the token reply, which holds a few short texts.
  std::size_t token_reply_bytes = std::size_t{1} << 20;
};

// Whole seconds, as the time-out messages show a limit.
inline long long whole_seconds(std::chrono::milliseconds limit) {
  return std::chrono::duration_cast<std::chrono::seconds>(limit).count();
}

// The error of a reply body refused for its size.
inline std::string reply_too_large_error(std::size_t limit) {
  return "error decoding response body: reply larger than " + std::to_string(limit >> 20) + " MiB";
}

}  // namespace tandri
