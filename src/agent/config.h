#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mcp/types.h"

namespace tandri {

struct SkillInfo;

// The configuration of one agent run.
struct AgentConfig {
  std::string system_prompt;
  std::vector<std::string> tools;  // enabled built-in tool names
  std::optional<std::string> project_path;
  std::uint32_t max_turns = 20;

  // The base prompt with the skills section (when the skills folder lists any), the ten
  // built-in tools, no project folder and 20 turns. Lists the skills folder on every call.
  static AgentConfig defaults();
};

// The fixed part of the system prompt.
const std::string& agent_base_prompt();

// The prompt's skills section for the given skills folder text and skills; empty when
// there are no skills.
std::string skills_prompt_section(const std::string& skills_folder,
                                  const std::vector<SkillInfo>& skills);

// The prompt section describing the tools of the connected MCP servers; empty for an
// empty list.
std::string mcp_tools_prompt_section(const std::vector<McpServerState>& servers);

// When several folders are mounted the page sends them joined by ",". A path that names an
// existing folder is used as it is (commas in a folder name included); otherwise, when
// every comma-separated part is an existing folder, the run works in the first of them.
struct ProjectFolders {
  std::optional<std::string> working;  // the folder the tools work in
  std::vector<std::string> mounted;    // every folder, when there are several
};
ProjectFolders split_project_folders(const std::optional<std::string>& project_path);

// A prompt section naming every mounted folder; empty unless there are several.
std::string project_folders_prompt_section(const ProjectFolders& folders);

}  // namespace tandri
