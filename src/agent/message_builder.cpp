/*
 * Assembles the streamed request of one agent turn. The enabled built-in tools come first. Then
 * come the tools of every MCP server that is connected when the request is built, each offered
 * under its model-side name and with its server's name in its description.
 */
#include "agent/message_builder.h"

#include <fmt/format.h>

#include "tools/builtin_tools.h"

namespace tandri {
ToolDefinition mcp_tool_definition(const std::string& server_id, const std::string& server_name,
                                   const McpTool& tool) {
  // The model calls back with the model-side name, not tool.name. The description gains the
  // server's display name, e.g. "Reads a file (MCP tool from server 'Files')".
  return {mcp_model_side_name(server_id, tool.name),
          fmt::format("{} (MCP tool from server '{}')", tool.description, server_name),
          tool.input_schema};
}

json request_content_json(const MessageContent& content) {
  if (const auto* text = std::get_if<std::string>(&content)) return *text;
  json items = json::array();
  for (const auto& item : std::get<std::vector<ContentItem>>(content))
    items.push_back(to_json(item));
  return items;
}

ClaudeRequest MessageBuilder::build_agent_request(const std::vector<ClaudeMessage>& history) const {
  std::vector<ToolDefinition> tools = get_tool_definitions(config.tools);
  if (mcp_manager) {
    for (const auto& server : mcp_manager->statuses()) {
      // Servers in any other status are skipped, so their tools are absent from this turn's
      // request.
      if (server.status != McpServerStatus::Connected) continue;
      for (const auto& tool : server.tools)
        tools.push_back(mcp_tool_definition(server.id, server.name, tool));
    }
  }
  ClaudeRequest request;
  request.model = model;
  request.max_tokens = max_tokens;
  request.system = config.system_prompt;
  request.messages = history;
  request.tools = std::move(tools);
  request.temperature = temperature;
  request.stream = true;
  return request;
}

}  // namespace tandri
