/*
 * Pins down the tool table behind get_tool_definitions, to_json and find_builtin_tool. Selecting
 * by enabled names returns tools in the table's own order, matching names exactly and once each.
 * Each description has a fixed length. Each input schema dumps with keys in byte order and a set
 * required list. Lookup of an executor gives a function pointer or null.
 */
#include <gtest/gtest.h>

#include "tools/builtin_tools.h"

namespace tandri {
namespace {

// Every tool in table order; the later tests index into this order, so tools[1] is write_file and
// tools[3] is bash.
const std::vector<std::string> kAllNames = {
    "read_file", "write_file", "edit_file",  "bash",        "glob",
    "grep",      "list_dir",   "docker_run", "docker_list", "docker_images"};

// Reduces definitions to their names so whole selections compare in one EXPECT_EQ.
std::vector<std::string> names_of(const std::vector<ToolDefinition>& tools) {
  std::vector<std::string> names;
  for (const auto& tool : tools) names.push_back(tool.name);
  return names;
}

TEST(ToolTable, KeepsTheTableOrderAndOnlyExactNames) {
  struct Case {
    std::vector<std::string> enabled;
    std::vector<std::string> expected;
  };
  // Empty gives none; request order is ignored; a different case, a trailing space or an unknown
  // name matches nothing; a duplicate still yields one tool; the reversed full list comes back in
  // table order.
  const Case cases[] = {
      {{}, {}},
      {{"docker_images", "read_file"}, {"read_file", "docker_images"}},
      {{"Bash", "bash ", "mcp_server_tool"}, {}},
      {{"bash", "bash"}, {"bash"}},
      {{"docker_images", "docker_list", "docker_run", "list_dir", "grep", "glob", "bash",
        "edit_file", "write_file", "read_file"},
       kAllNames},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(names_of(get_tool_definitions(c.enabled)), c.expected);
  }
}

TEST(ToolTable, DescriptionsHaveTheirFixedLengths) {
  // Expected description sizes in bytes, in kAllNames order; rewording any description changes its
  // entry here.
  const std::size_t lengths[] = {110, 137, 168, 129, 163, 112, 92, 120, 30, 28};
  const auto tools = get_tool_definitions(kAllNames);
  ASSERT_EQ(tools.size(), 10u);
  for (std::size_t i = 0; i < tools.size(); ++i) {
    EXPECT_EQ(tools[i].description.size(), lengths[i]) << tools[i].name;
  }
}

TEST(ToolTable, SchemasAreWrittenWithKeysInByteOrder) {
  const auto tools = get_tool_definitions(kAllNames);
  std::map<std::string, std::string> schema;
  // Compared as dumped text, so key order, spacing and escaping all count, not just content.
  for (const auto& tool : tools) schema[tool.name] = to_json(tool)["input_schema"].dump();

  EXPECT_EQ(schema["docker_images"], R"j({"properties":{},"type":"object"})j");
  EXPECT_EQ(schema["docker_list"],
            R"j({"properties":{"all":{"description":"Show all containers (including stopped)",)j"
            R"j("type":"boolean"}},"type":"object"})j");
  EXPECT_EQ(schema["docker_run"],
            R"j({"properties":{"command":{"description":"Command to run inside the container",)j"
            R"j("type":"string"},"image":{"description":"Docker image to use (default: )j"
            R"j('python:3.11-alpine', also 'ubuntu:latest', 'node:20', 'rust:alpine')",)j"
            R"j("type":"string"},"mounts":{"description":"Volume mounts in format )j"
            R"j('host_path:container_path' (e.g., '/Users/you/project:/workspace')",)j"
            R"j("items":{"type":"string"},"type":"array"},"workdir":{"description":)j"
            R"j("Working directory inside the container (default: /workspace)","type":"string"}},)j"
            R"j("required":["image","command"],"type":"object"})j");
  // list_dir declares an empty required array, while docker_images has no required key at all.
  EXPECT_EQ(
      schema["list_dir"],
      R"j({"properties":{"max_depth":{"description":"Maximum depth for recursive listing )j"
      R"j((default: 3)","type":"integer"},"path":{"description":"The directory path to list )j"
      R"j((defaults to project root)","type":"string"},"recursive":{"description":"If true, )j"
      R"j(list contents recursively (default: false)","type":"boolean"}},"required":[],)j"
      R"j("type":"object"})j");
  EXPECT_EQ(
      schema["edit_file"],
      R"j({"properties":{"new_string":{"description":"The text to replace it with",)j"
      R"j("type":"string"},"old_string":{"description":"The exact text to find and replace )j"
      R"j((must be unique in the file)","type":"string"},"path":{"description":"The path to )j"
      R"j(the file to edit","type":"string"},"replace_all":{"description":"If true, replace )j"
      R"j(all occurrences. Default is false (replace first only)","type":"boolean"}},)j"
      R"j("required":["path","old_string","new_string"],"type":"object"})j");
  EXPECT_EQ(
      schema["grep"],
      R"j({"properties":{"case_insensitive":{"description":"Ignore case when matching )j"
      R"j((default: false)","type":"boolean"},"context":{"description":"Number of context )j"
      R"j(lines before and after match (default: 0)","type":"integer"},"glob":{"description":)j"
      R"j("File pattern to filter (e.g., '*.rs', '*.ts')","type":"string"},"limit":)j"
      R"j({"description":"Maximum number of matches to return (default: 50)","type":)j"
      R"j("integer"},"path":{"description":"File or directory to search in","type":"string"},)j"
      R"j("pattern":{"description":"The regex pattern to search for","type":"string"}},)j"
      R"j("required":["pattern"],"type":"object"})j");

  // The first 28 bytes of the dump show that name is written before description.
  const auto bash = to_json(tools[3]);
  EXPECT_EQ(bash.dump().substr(0, 28), R"j({"name":"bash","description")j");
  EXPECT_EQ(bash["input_schema"]["required"], json::array({"command"}));
  EXPECT_EQ(to_json(tools[1])["input_schema"]["required"], json::array({"path", "content"}));
}

// The lookup is case sensitive, and docker_run has a definition in the table yet gets no executor
// here.
TEST(ToolTable, FindsTheLocalToolsByExactName) {
  EXPECT_EQ(find_builtin_tool("read_file"), &execute_read_file);
  EXPECT_EQ(find_builtin_tool("list_dir"), &execute_list_dir);
  EXPECT_EQ(find_builtin_tool("Bash"), nullptr);
  EXPECT_EQ(find_builtin_tool("docker_run"), nullptr);
}

}  // namespace
}  // namespace tandri
