/*
 * Tests how the agent's system prompt and default configuration are put together: the fixed base
 * prompt, the skills and MCP tool sections appended to it, and the splitting of a comma-joined
 * project path into working and mounted folders. Each test builds its own inputs. Filesystem tests
 * use a temporary directory, and environment changes are scoped, so tests share no state and need
 * no particular order.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "agent/config.h"
#include "skills/skills.h"
#include "support/temp_dir.h"

namespace tandri {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

TEST(AgentConfig, BasePromptShape) {
  const std::string& prompt = agent_base_prompt();
  // Pins the exact layout: 48 newline characters, a trailing newline, and no carriage returns or
  // tabs.
  EXPECT_EQ(std::count(prompt.begin(), prompt.end(), '\n'), 48);
  EXPECT_EQ(prompt.back(), '\n');
  EXPECT_EQ(prompt.find('\r'), std::string::npos);
  EXPECT_EQ(prompt.find('\t'), std::string::npos);
  EXPECT_EQ(prompt.substr(0, 40), "You are Quorvel AI Tandri, an AI agent t");
  EXPECT_NE(prompt.find("\n<plan>\n1. [First step description]\n"), std::string::npos);
  EXPECT_NE(prompt.find("\n- `[STEP 1 START]` when beginning a step\n"), std::string::npos);
}

TEST(AgentConfig, SkillsSectionText) {
  // Descriptions are copied verbatim, quotes included. The given folder is substituted into every
  // example path of the usage steps.
  const std::string section =
      skills_prompt_section("/data/skills", {{"docx", "\"Word files\""}, {"pdf", "PDFs"}});
  EXPECT_EQ(section,
            "\n\n## Available Skills\n"
            "Skills are located in /data/skills (auto-mounted at /skills in Docker):\n"
            "\n"
            "- **docx**: \"Word files\"\n"
            "- **pdf**: PDFs\n"
            "\n"
            "### Using Skills\n"
            "When a user's request matches a skill:\n"
            "1. Read the skill's SKILL.md file using read_file tool: "
            "`/data/skills/{skill_name}/SKILL.md`\n"
            "2. Follow the instructions in SKILL.md\n"
            "3. Load additional referenced files progressively as needed:\n"
            "   - `/data/skills/{skill_name}/forms.md`\n"
            "   - `/data/skills/{skill_name}/reference.md`\n"
            "4. Execute scripts using docker_run tool - skills are auto-mounted at /skills\n"
            "5. Example: `python /skills/pdf/scripts/extract_text.py /workspace/document.pdf`\n"
            "\n"
            "Note: The ~ symbol is supported in read_file paths and will expand to the user's "
            "home directory.\n");
  // An empty skill list gives an empty string, so no heading is appended to the prompt.
  EXPECT_EQ(skills_prompt_section("/x", {}), "");
}

TEST(AgentConfig, DefaultsListTheSkillsFolder) {
  TempDir data;
  // Pointing XDG_DATA_HOME at the temp directory makes defaults() look for skills under it.
  ScopedEnv xdg("XDG_DATA_HOME", data.path().c_str());
  const auto skills = data / "quorvel-tandri" / "skills";
  std::filesystem::create_directories(skills / "demo");
  // The front matter supplies the skill's name and description, which become the listed entry.
  std::ofstream(skills / "demo" / "SKILL.md") << "---\nname: demo\ndescription: Demo skill\n---\n";

  const AgentConfig config = AgentConfig::defaults();
  // The default prompt is the base prompt followed by the section built for that folder.
  EXPECT_EQ(config.system_prompt,
            agent_base_prompt() + skills_prompt_section(skills.string(), {{"demo", "Demo skill"}}));
  EXPECT_EQ(config.tools, (std::vector<std::string>{"read_file", "write_file", "edit_file", "bash",
                                                    "glob", "grep", "list_dir", "docker_run",
                                                    "docker_list", "docker_images"}));
  EXPECT_FALSE(config.project_path.has_value());
  // Defaults carry no project path and a turn limit of 20.
  EXPECT_EQ(config.max_turns, 20u);

  // A folder without any skill document lists nothing: the prompt is the base prompt.
  std::filesystem::remove(skills / "demo" / "SKILL.md");
  EXPECT_EQ(AgentConfig::defaults().system_prompt, agent_base_prompt());
}

TEST(McpPromptSection, ListsConnectedServersById) {
  EXPECT_EQ(mcp_tools_prompt_section({}), "");

  McpServerState files{"my-server", "Files", McpServerStatus::Connected, {}, std::nullopt};
  files.tools = {{"my-server", "get:data", "Reads data", json::object()},
                 {"my-server", "blank", "", json::object()}};
  McpServerState idle{"idle", "Idle", McpServerStatus::Disconnected, files.tools, std::nullopt};
  McpServerState bare{"bare", "Bare", McpServerStatus::Connected, {}, std::nullopt};

  // A disconnected server still produces the heading but none of its tools.
  EXPECT_EQ(mcp_tools_prompt_section({idle}), "\nMCP (Model Context Protocol) Tools:\n");
  // Servers keep their input order. In the call name, the hyphen in the server id and the colon in
  // the tool name both become underscores under an "mcp_" prefix, so "my-server"/"get:data"
  // becomes mcp_my_server_get_data. An empty description leaves two spaces after the colon. A
  // connected server with no tools still gets its own line.
  EXPECT_EQ(mcp_tools_prompt_section({files, idle, bare}),
            "\nMCP (Model Context Protocol) Tools:\n"
            "Server 'my-server' is connected with tools:\n"
            "  - get:data: Reads data (call it as: mcp_my_server_get_data)\n"
            "  - blank:  (call it as: mcp_my_server_blank)\n"
            "Server 'bare' is connected with tools:\n");
}

TEST(ProjectFolders, CommaJoinedFolders) {
  TempDir root;
  const std::string a = (root / "a").string();
  const std::string b = (root / "b").string();
  const std::string comma = (root / "x,y").string();
  std::filesystem::create_directories(a);
  std::filesystem::create_directories(b);
  std::filesystem::create_directories(comma);

  struct Case {
    std::optional<std::string> path;
    std::optional<std::string> working;
    std::vector<std::string> mounted;
  };
  // A path splits only when every comma-separated part is an existing folder. Then the first part
  // becomes the working folder and all parts are mounted. Otherwise the whole string stays the
  // working folder and nothing is mounted. A trailing comma leaves an empty part, so it does not
  // split.
  const Case cases[] = {
      {std::nullopt, std::nullopt, {}},
      {a, a, {}},
      {a + "," + b, a, {a, b}},
      {comma, comma, {}},  // a folder with a comma in its name
      {a + "," + b + "/missing", a + "," + b + "/missing", {}},  // not all parts exist
      {a + ",", a + ",", {}},
      {"/no/such/folder", "/no/such/folder", {}},
  };
  for (const auto& c : cases) {
    const ProjectFolders folders = split_project_folders(c.path);
    EXPECT_EQ(folders.working, c.working) << c.path.value_or("(none)");
    EXPECT_EQ(folders.mounted, c.mounted) << c.path.value_or("(none)");
  }

  // A single folder adds nothing to the prompt. Several folders are each listed as "- path" lines.
  EXPECT_EQ(project_folders_prompt_section(split_project_folders(a)), "");
  const std::string section = project_folders_prompt_section(split_project_folders(a + "," + b));
  EXPECT_NE(section.find("- " + a + "\n- " + b + "\n"), std::string::npos) << section;
}

}  // namespace
}  // namespace tandri
