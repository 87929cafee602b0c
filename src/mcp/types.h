/*
 * Declares the MCP records that storage and the client exchange, each paired with a to_json
 * writer, and MCPServerConfig also with a JSON decoder.
 */
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/json_util.h"
#include "platform/result.h"

namespace tandri {

// A stored MCP server.
struct MCPServerConfig {
  std::string id;
  std::string name;
  std::string server_url;
  std::optional<std::string> oauth_client_id;
  // Clear text in memory; McpStorage seals it only in the stored row.
  std::optional<std::string> oauth_client_secret;
  bool enabled = false;
  // Text timestamps; set_enabled writes updated_at in RFC 3339.
  std::string created_at;
  std::string updated_at;

  static Result<MCPServerConfig, std::string> decode(const json& value);
};
ordered_json to_json(const MCPServerConfig& config);

enum class McpServerStatus { Connected, Disconnected, Connecting, Error };
const char* status_text(McpServerStatus status);

// One tool listed by a server.
struct McpTool {
  std::string server_id;
  std::string name;
  std::string description;
  json input_schema;
};
ordered_json to_json(const McpTool& tool);

// The client manager's view of one server.
struct McpServerState {
  std::string id;
  std::string name;
  McpServerStatus status = McpServerStatus::Disconnected;
  std::vector<McpTool> tools;
  // Written as JSON null when absent.
  std::optional<std::string> last_error;
};
ordered_json to_json(const McpServerState& state);

// The answer of execute_mcp_tool.
struct McpToolResult {
  bool success = false;
  json result;
  // Written as JSON null when absent.
  std::optional<std::string> error;
};
ordered_json to_json(const McpToolResult& result);

}  // namespace tandri
