#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/json_util.h"
#include "platform/result.h"

namespace tandri {

// The argument of run_task_agent: run the agent on a stored task with a new user message.
struct TaskAgentRequest {
  std::string task_id;
  std::string message;
  std::optional<std::string> project_path;
  std::optional<std::uint32_t> max_turns;

  static Result<TaskAgentRequest, std::string> decode(const json& value);
};

// The argument of run_agent: run the agent once on a prompt, without a stored task.
struct AgentRequest {
  std::string message;
  std::optional<std::string> project_path;
  std::optional<std::string> system_prompt;
  std::optional<std::uint32_t> max_turns;

  static Result<AgentRequest, std::string> decode(const json& value);
};

// The argument of send_chat_with_tools.
struct EnhancedChatRequest {
  std::string conversation_id;
  std::string content;
  std::optional<std::string> project_path;
  bool enable_tools = false;

  static Result<EnhancedChatRequest, std::string> decode(const json& value);
};

// The argument of execute_mcp_tool.
struct MCPToolCall {
  std::string server_id;
  std::string tool_name;
  json parameters;

  static Result<MCPToolCall, std::string> decode(const json& value);
};

}  // namespace tandri
