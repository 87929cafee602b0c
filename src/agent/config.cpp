/*
 * Builds the agent's system prompt and the defaults of a run. The base prompt is a fixed text
 * built once. AgentConfig::defaults appends a skills section when skills are listed and the skills
 * folder is known, and enables the ten built-in tools. Callers append the MCP and project folders
 * sections themselves. split_project_folders decides whether a project path is one folder or a
 * comma-joined list of existing folders.
 */
#include "agent/config.h"

#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "agent/mcp_tool_names.h"
#include "platform/utf8.h"
#include "skills/skills.h"

namespace tandri {

const std::string& agent_base_prompt() {
  // A function-local static, built on the first call; every later call returns the same string.
  static const std::string prompt =
      "You are Quorvel AI Tandri, an AI agent that helps users with software development "
      "tasks.\n"
      "\n"
      "You have access to tools that allow you to read and write files, execute commands, and "
      "search through codebases.\n"
      "\n"
      "## IMPORTANT: Always Create a Plan First\n"
      "\n"
      "Before starting ANY task, you MUST output a plan in this exact format:\n"
      "\n"
      "<plan>\n"
      "1. [First step description]\n"
      "2. [Second step description]\n"
      "3. [Third step description]\n"
      "...\n"
      "</plan>\n"
      "\n"
      "After outputting the plan, immediately begin executing each step. As you work through "
      "each step, indicate progress with:\n"
      "- `[STEP 1 START]` when beginning a step\n"
      "- `[STEP 1 DONE]` when completing a step\n"
      "\n"
      "## Guidelines\n"
      "- Always read files before modifying them to understand the context\n"
      "- Use edit_file for small changes, write_file for new files or complete rewrites\n"
      "- Be careful with bash commands - prefer read-only operations when possible\n"
      "- Search with glob and grep before making assumptions about file locations\n"
      "- Explain what you're doing briefly\n"
      "\n"
      "## Available Tools\n"
      "- `read_file` - Read file contents\n"
      "- `write_file` - Create or overwrite a file\n"
      "- `edit_file` - Make targeted edits to a file\n"
      "- `bash` - Execute shell commands\n"
      "- `glob` - Find files by pattern\n"
      "- `grep` - Search file contents\n"
      "- `list_dir` - List directory contents\n"
      "- `docker_run` - Run commands in Docker containers\n"
      "- `docker_list` - List running containers\n"
      "- `docker_images` - List available images\n"
      "\n"
      "## Docker Integration\n"
      "The project_path (if provided) is automatically mounted to /workspace in containers.\n"
      "Skills directory (~/.quorvel-tandri/skills) is automatically mounted to /skills "
      "(read-only).\n"
      "Default image: python:3.11-alpine. Also available: ubuntu:latest, node:20, rust:alpine\n"
      "\n"
      "## Workflow\n"
      "1. Output your plan in <plan> tags\n"
      "2. Execute step by step, marking progress\n"
      "3. Verify your changes work\n"
      "4. Summarize what was accomplished\n";
  return prompt;
}

std::string skills_prompt_section(const std::string& folder, const std::vector<SkillInfo>& skills) {
  // No skills gives an empty string, with no heading either.
  if (skills.empty()) return {};
  std::string out = "\n\n## Available Skills\n";
  out += fmt::format("Skills are located in {} (auto-mounted at /skills in Docker):\n\n", folder);
  for (const auto& skill : skills)
    out += fmt::format("- **{}**: {}\n", skill.name, skill.description);
  out += "\n### Using Skills\n";
  out += "When a user's request matches a skill:\n";
  // The doubled braces print a literal {skill_name}, so folder "/s" gives
  // `/s/{skill_name}/SKILL.md`.
  out += fmt::format(
      "1. Read the skill's SKILL.md file using read_file tool: `{}/{{skill_name}}/SKILL.md`\n",
      folder);
  out += "2. Follow the instructions in SKILL.md\n";
  out += "3. Load additional referenced files progressively as needed:\n";
  out += fmt::format("   - `{}/{{skill_name}}/forms.md`\n", folder);
  out += fmt::format("   - `{}/{{skill_name}}/reference.md`\n", folder);
  out += "4. Execute scripts using docker_run tool - skills are auto-mounted at /skills\n";
  out += "5. Example: `python /skills/pdf/scripts/extract_text.py /workspace/document.pdf`\n";
  out +=
      "\nNote: The ~ symbol is supported in read_file paths and will expand to the user's home "
      "directory.\n";
  return out;
}

AgentConfig AgentConfig::defaults() {
  AgentConfig config;
  config.system_prompt = agent_base_prompt();
  auto skills = get_skills_list();
  if (!skills.empty()) {
    // Skills without a known folder add no section. The folder path is decoded lossily so the
    // prompt text is UTF-8.
    if (auto folder = skills_dir())
      config.system_prompt += skills_prompt_section(decode_utf8_lossy(folder->string()), skills);
  }
  config.tools = {"read_file", "write_file", "edit_file",  "bash",        "glob",
                  "grep",      "list_dir",   "docker_run", "docker_list", "docker_images"};
  return config;
}

std::string mcp_tools_prompt_section(const std::vector<McpServerState>& servers) {
  // An empty list gives "", but a list with no connected server still gives the heading line
  // alone.
  if (servers.empty()) return {};
  std::string out = "\nMCP (Model Context Protocol) Tools:\n";
  for (const auto& server : servers) {
    if (server.status != McpServerStatus::Connected) continue;
    out += fmt::format("Server '{}' is connected with tools:\n", server.id);
    // Each tool is listed with the model-side name from mcp_model_side_name, the name the model is
    // told to call.
    for (const auto& tool : server.tools)
      out += fmt::format("  - {}: {} (call it as: {})\n", tool.name, tool.description,
                         mcp_model_side_name(server.id, tool.name));
  }
  return out;
}

namespace {

bool is_folder(const std::string& path) {
  std::error_code error;
  // The error_code overload makes a missing or unreadable path answer false instead of throwing.
  // An empty path is false without a check.
  return !path.empty() && std::filesystem::is_directory(path, error);
}

}  // namespace

ProjectFolders split_project_folders(const std::optional<std::string>& project_path) {
  ProjectFolders folders{project_path, {}};
  // In these cases the whole path stays the working folder and mounted stays empty: no path, no
  // comma, or an existing folder whose name contains commas.
  if (!project_path || project_path->find(',') == std::string::npos || is_folder(*project_path))
    return folders;
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    // At the last part comma is npos, so the count passed to substr exceeds the string and it
    // takes the rest. "a,b" gives "a" and "b", while "a," gives "a" and "", and the empty part is
    // never a folder.
    std::size_t comma = project_path->find(',', start);
    parts.push_back(project_path->substr(start, comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  for (const auto& part : parts)
    if (!is_folder(part)) return folders;
  // With "/x,/y" both existing, the working folder is "/x" and mounted holds both.
  folders.working = parts.front();
  folders.mounted = std::move(parts);
  return folders;
}

std::string project_folders_prompt_section(const ProjectFolders& folders) {
  // A single folder or none needs no section.
  if (folders.mounted.size() < 2) return {};
  std::string out = "\n## Project Folders\nThe user mounted these folders:\n";
  for (const auto& folder : folders.mounted) out += fmt::format("- {}\n", folder);
  out +=
      fmt::format("Relative paths resolve against {}; use absolute paths for the other folders.\n",
                  folders.mounted.front());
  return out;
}

}  // namespace tandri
