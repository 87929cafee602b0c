#pragma once

#include <chrono>

namespace tandri {

// The MCP client's time limits. The defaults are the product's; tests shorten them.
struct McpLimits {
  // One MCP request, from sending until its reply body has been read.
  std::chrono::milliseconds request = std::chrono::seconds(30);
  // The token request, until the reply's status and headers have arrived.
  std::chrono::milliseconds token_request = std::chrono::seconds(15);
  // One tool call, counted once the server's client has been found.
  std::chrono::milliseconds tool_call = std::chrono::seconds(60);
};

// Whole seconds, as the time-out messages show a limit.
inline long long whole_seconds(std::chrono::milliseconds limit) {
  return std::chrono::duration_cast<std::chrono::seconds>(limit).count();
}

}  // namespace tandri
