#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tandri::testing {

// The MCP test peer (mcp/server.mjs, on the official MCP SDK) as a child process: started
// in the constructor, which waits for its ready line, and stopped by its process id.
class McpPeer {
 public:
  struct Options {
    bool json_replies = false;   // one JSON body per answer instead of an event stream
    bool require_token = false;  // /mcp wants "Bearer <token>" from /oauth/token
    int port = 0;                // 0: the OS chooses
  };

  McpPeer();
  explicit McpPeer(Options options);
  ~McpPeer();
  McpPeer(const McpPeer&) = delete;
  McpPeer& operator=(const McpPeer&) = delete;

  // "http://127.0.0.1:<port>"
  std::string url() const;
  int port() const { return port_; }

  // Ends the peer (SIGTERM to its process id) and waits for it; safe to call twice.
  void stop();

  // Every request the peer has received: objects with "method", "path", "headers" (names
  // in lower case) and "body".
  std::vector<nlohmann::json> requests() const;

  static constexpr const char* kClientId = "peer-client";
  static constexpr const char* kClientSecret = "peer-secret";

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace tandri::testing
