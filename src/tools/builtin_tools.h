#pragma once

// The built-in tools offered to the model. Each tool has a definition for the tool table and
// an execute function that takes the call's input and the run's optional project folder and
// returns the text for the model: a success text, or an error text that the caller marks as
// an error. None of them throws or ends the run.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/json_util.h"
#include "platform/result.h"
#include "tools/tool_definition.h"

namespace tandri {

using ToolResult = Result<std::string, std::string>;
using ProjectPath = std::optional<std::string>;

// The longest answer read_file, glob, grep and a recursive list_dir give: no model takes
// more in one message. Longer answers are refused, not cut, and are never built in full.
// docker_run cuts a container's output to this length.
inline constexpr std::size_t kMaxToolAnswerBytes = std::size_t{16} << 20;

// The definitions whose names are in `enabled`, in the table's fixed order: read_file,
// write_file, edit_file, bash, glob, grep, list_dir, docker_run, docker_list, docker_images.
std::vector<ToolDefinition> get_tool_definitions(const std::vector<std::string>& enabled);

ToolDefinition read_file_definition();
ToolDefinition write_file_definition();
ToolDefinition edit_file_definition();
ToolDefinition bash_definition();
ToolDefinition glob_definition();
ToolDefinition grep_definition();
ToolDefinition list_dir_definition();

ToolResult execute_read_file(const json& input, const ProjectPath& project_path);
ToolResult execute_write_file(const json& input, const ProjectPath& project_path);
ToolResult execute_edit_file(const json& input, const ProjectPath& project_path);
ToolResult execute_bash(const json& input, const ProjectPath& project_path);
ToolResult execute_glob(const json& input, const ProjectPath& project_path);
ToolResult execute_grep(const json& input, const ProjectPath& project_path);
ToolResult execute_list_dir(const json& input, const ProjectPath& project_path);

// The execute function of a local tool by its exact name ("read_file" … "list_dir");
// null for any other name (docker_ and MCP tools are routed elsewhere).
using ToolFunction = ToolResult (*)(const json& input, const ProjectPath& project_path);
ToolFunction find_builtin_tool(std::string_view name);

}  // namespace tandri
