#include <algorithm>

#include "tools/builtin_tools.h"
#include "tools/tool_schema.h"

namespace tandri {
namespace {

ToolDefinition docker_run_definition() {
  return {
      "docker_run",
      "Run a command in a Docker container with optional volume mounts. The container is "
      "automatically removed after execution.",
      object_schema(
          {
              {"image", "string",
               "Docker image to use (default: 'python:3.11-alpine', also 'ubuntu:latest', "
               "'node:20', 'rust:alpine')"},
              {"command", "string", "Command to run inside the container"},
              {"workdir", "string", "Working directory inside the container (default: /workspace)"},
              {"mounts", "array",
               "Volume mounts in format 'host_path:container_path' (e.g., "
               "'/Users/you/project:/workspace')"},
          },
          {"image", "command"})};
}

ToolDefinition docker_list_definition() {
  return {"docker_list", "List running Docker containers",
          object_schema({{"all", "boolean", "Show all containers (including stopped)"}})};
}

ToolDefinition docker_images_definition() {
  return {"docker_images", "List available Docker images", object_schema({})};
}

}  // namespace

std::vector<ToolDefinition> get_tool_definitions(const std::vector<std::string>& enabled) {
  std::vector<ToolDefinition> all;
  all.push_back(read_file_definition());
  all.push_back(write_file_definition());
  all.push_back(edit_file_definition());
  all.push_back(bash_definition());
  all.push_back(glob_definition());
  all.push_back(grep_definition());
  all.push_back(list_dir_definition());
  all.push_back(docker_run_definition());
  all.push_back(docker_list_definition());
  all.push_back(docker_images_definition());

  std::vector<ToolDefinition> kept;
  for (auto& tool : all) {
    if (std::find(enabled.begin(), enabled.end(), tool.name) != enabled.end()) {
      kept.push_back(std::move(tool));
    }
  }
  return kept;
}

ToolFunction find_builtin_tool(std::string_view name) {
  static constexpr std::pair<std::string_view, ToolFunction> kTools[] = {
      {"read_file", execute_read_file}, {"write_file", execute_write_file},
      {"edit_file", execute_edit_file}, {"bash", execute_bash},
      {"glob", execute_glob},           {"grep", execute_grep},
      {"list_dir", execute_list_dir},
  };
  for (const auto& [tool_name, function] : kTools) {
    if (tool_name == name) return function;
  }
  return nullptr;
}

}  // namespace tandri
