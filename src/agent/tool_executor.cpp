/*
 * Turns one tool call into exactly one ContentItem that carries the call's id. An input that could
 * not be read is refused before any routing. After that the name's prefix picks the route, checked
 * in the order "mcp_", then "docker_", then the built-in table. Each failure along the way is
 * folded into an error result instead of being returned to the caller.
 */
#include "agent/tool_executor.h"

#include <fmt/format.h>

#include "agent/mcp_tool_names.h"
#include "platform/text.h"
#include "tools/builtin_tools.h"
#include "tools/docker/docker_tools.h"

namespace tandri {
namespace {

ContentItem unknown_tool(const ToolUse& call) {
  return tool_result_error(call.id, fmt::format("Unknown tool: {}", call.name));
}

}  // namespace

// The executor this is called on is moved into the returned value, so only the returned executor
// should be used afterwards.
ToolExecutor ToolExecutor::with_mcp_manager(std::shared_ptr<McpClientManager> manager) && {
  mcp_manager_ = std::move(manager);
  return std::move(*this);
}

ContentItem ToolExecutor::execute_tool(const ToolUse& call) const {
  // Run on what could be read, a tool would act on an input the model never wrote.
  if (call.input_error)
    return tool_result_error(call.id, fmt::format("Invalid tool input: {}", *call.input_error));
  // Because the prefixes are checked first, a name starting with "mcp_" or "docker_" never reaches
  // the built-in lookup.
  if (starts_with(call.name, "mcp_")) return execute_mcp_tool(call);
  if (starts_with(call.name, "docker_")) return docker::run_docker_tool(call, project_path_);
  auto tool = find_builtin_tool(call.name);
  if (!tool) return unknown_tool(call);
  // The tool receives the call's input and the project path; its error text becomes the result
  // text unchanged.
  auto outcome = tool(call.input, project_path_);
  if (!outcome) return tool_result_error(call.id, std::move(outcome.error()));
  return tool_result_ok(call.id, std::move(*outcome));
}

ContentItem ToolExecutor::execute_mcp_tool(const ToolUse& call) const {
  // With no manager, every "mcp_" call still gets a result, an error one.
  if (!mcp_manager_) return tool_result_error(call.id, "MCP manager not available");
  for (const auto& tool : mcp_manager_->connected_tools()) {
    // Each connected tool's model-side name is rebuilt from its server id and tool name and
    // compared with the call's name. The first match in the manager's list is the one called.
    if (mcp_model_side_name(tool.server_id, tool.name) != call.name) continue;
    McpToolResult outcome = mcp_manager_->call_tool(tool.server_id, tool.name, call.input);
    // A failed call with no error text gives an error result with empty text.
    if (!outcome.success) return tool_result_error(call.id, outcome.error.value_or(""));
    // A tool that reports its own failure ("isError": true) gives a failed result, its
    // content unchanged.
    std::string content = dump_compact(outcome.result);
    const json* is_error = json_member(outcome.result, "isError");
    if (is_error && *is_error == true) return tool_result_error(call.id, std::move(content));
    return tool_result_ok(call.id, std::move(content));
  }
  // Reached only when no connected tool's model-side name equals the call's name.
  return tool_result_error(call.id, fmt::format("MCP tool '{}' not found", call.name));
}

}  // namespace tandri
