#include "agent/tool_executor.h"

#include <fmt/format.h>

#include "agent/message_builder.h"
#include "platform/text.h"
#include "tools/builtin_tools.h"
#include "tools/docker/docker_tools.h"

namespace tandri {
namespace {

ContentItem unknown_tool(const ToolUse& call) {
  return tool_result_error(call.id, fmt::format("Unknown tool: {}", call.name));
}

}  // namespace

ToolExecutor ToolExecutor::with_mcp_manager(std::shared_ptr<McpClientManager> manager) && {
  mcp_manager_ = std::move(manager);
  return std::move(*this);
}

ContentItem ToolExecutor::execute_tool(const ToolUse& call) const {
  if (starts_with(call.name, "mcp_")) return execute_mcp_tool(call);
  if (starts_with(call.name, "docker_")) return docker::run_docker_tool(call, project_path_);
  auto tool = find_builtin_tool(call.name);
  if (!tool) return unknown_tool(call);
  auto outcome = tool(call.input, project_path_);
  if (!outcome) return tool_result_error(call.id, std::move(outcome.error()));
  return tool_result_ok(call.id, std::move(*outcome));
}

ContentItem ToolExecutor::execute_mcp_tool(const ToolUse& call) const {
  if (!mcp_manager_) return tool_result_error(call.id, "MCP manager not available");
  for (const auto& tool : mcp_manager_->connected_tools()) {
    if (mcp_model_side_name(tool.server_id, tool.name) != call.name) continue;
    // Calls to MCP servers arrive with the MCP client; until then the tool cannot be served.
    return unknown_tool(call);
  }
  return tool_result_error(call.id, fmt::format("MCP tool '{}' not found", call.name));
}

}  // namespace tandri
