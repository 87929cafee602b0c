#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/config.h"
#include "agent/mcp_tool_names.h"
#include "claude/messages.h"
#include "mcp/client_manager.h"
#include "tools/tool_definition.h"

namespace tandri {

// Builds the request of each turn of one run from the run's configuration and history.
struct MessageBuilder {
  AgentConfig config;
  std::string model;
  std::optional<float> temperature;
  std::shared_ptr<McpClientManager> mcp_manager;  // no MCP tools when absent
  std::uint32_t max_tokens = 0;

  // The enabled built-in tools, then the tools of every MCP server connected right now.
  ClaudeRequest build_agent_request(const std::vector<ClaudeMessage>& history) const;
};

// A message's content as a request carries it: a JSON string, or an array of the items'
// JSON values.
json request_content_json(const MessageContent& content);

// An MCP tool as the model sees it.
ToolDefinition mcp_tool_definition(const std::string& server_id, const std::string& server_name,
                                   const McpTool& tool);

}  // namespace tandri
