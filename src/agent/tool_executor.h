#pragma once

#include <memory>
#include <optional>
#include <string>

#include "claude/messages.h"
#include "mcp/client_manager.h"

namespace tandri {

// Answers the model's tool calls for one run: routes each call by its exact name to a
// built-in tool, the Docker sandbox or a connected MCP server. Every call gets exactly one
// tool_result; a failure becomes a result with is_error set, never an error of the run. A
// call whose input could not be read runs nothing: "Invalid tool input: {reason}".
class ToolExecutor {
 public:
  explicit ToolExecutor(std::optional<std::string> project_path,
                        std::shared_ptr<McpClientManager> mcp_manager = nullptr)
      : project_path_(std::move(project_path)), mcp_manager_(std::move(mcp_manager)) {}

  ToolExecutor with_mcp_manager(std::shared_ptr<McpClientManager> manager) &&;

  ContentItem execute_tool(const ToolUse& call) const;

  const std::optional<std::string>& project_path() const { return project_path_; }

 private:
  ContentItem execute_mcp_tool(const ToolUse& call) const;

  std::optional<std::string> project_path_;
  std::shared_ptr<McpClientManager> mcp_manager_;
};

}  // namespace tandri
