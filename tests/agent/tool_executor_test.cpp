/*
 * Checks how ToolExecutor routes a tool call by its exact name and shapes each answer, and how MCP
 * server and tool names become the names the model sees. The run helper sends every call with the
 * id "call-1" and a signature, then unpacks the ToolResultContent into id, text and an error flag.
 * Along the way it asserts that the signature is not echoed back and that is_error is either
 * absent or true. Built-in tools run against a temporary project folder, and the file written
 * through the executor is read back straight from disk.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>

#include "agent/message_builder.h"
#include "agent/tool_executor.h"
#include "support/temp_dir.h"

namespace tandri {
namespace {

// failed is true exactly when the result carried is_error; run has already checked that a present
// is_error is true.
struct Answer {
  std::string id;
  std::string content;
  bool failed;
};

Answer run(const ToolExecutor& executor, std::string name, json input = json::object()) {
  // std::get throws if execute_tool answers any other ContentItem alternative, and that fails the
  // test.
  ContentItem item = executor.execute_tool({"call-1", std::move(name), std::move(input), "sig"});
  const auto& result = std::get<ToolResultContent>(item);
  EXPECT_FALSE(result.thought_signature.has_value());
  EXPECT_TRUE(!result.is_error || *result.is_error);
  return {result.tool_use_id, result.content, result.is_error.has_value()};
}

TEST(ToolExecutor, RoutesByExactName) {
  ToolExecutor executor(std::nullopt, std::make_shared<McpClientManager>());
  struct Case {
    const char* name;
    const char* content;
  };
  // A bare "mcp", a leading space or any other near miss falls through to the unknown-tool answer,
  // which repeats the name as given, so the space shows up twice in the message.
  const Case cases[] = {
      {"Bash", "Unknown tool: Bash"},
      {"mcp", "Unknown tool: mcp"},
      {"dockerfoo", "Unknown tool: dockerfoo"},
      {" read_file", "Unknown tool:  read_file"},
      {"mcp_srv_tool", "MCP tool 'mcp_srv_tool' not found"},
  };
  for (const auto& c : cases) {
    const Answer answer = run(executor, c.name);
    EXPECT_EQ(answer.id, "call-1");
    EXPECT_EQ(answer.content, c.content);
    EXPECT_TRUE(answer.failed);
  }
  // Without an MCP manager, an mcp_ name fails with its own message rather than "not found".
  EXPECT_EQ(run(ToolExecutor(std::nullopt), "mcp_x_y").content, "MCP manager not available");
}

TEST(ToolExecutor, BuiltinToolsWorkInTheProjectFolder) {
  testing::TempDir project;
  ToolExecutor executor(project.path().string());

  const Answer written = run(executor, "write_file", {{"path", "notes.txt"}, {"content", "hi\n"}});
  EXPECT_FALSE(written.failed) << written.content;
  std::ifstream file(project / "notes.txt");
  std::string text((std::istreambuf_iterator<char>(file)), {});
  EXPECT_EQ(text, "hi\n");

  const Answer read = run(executor, "read_file", {{"path", "notes.txt"}});
  EXPECT_FALSE(read.failed) << read.content;
  EXPECT_NE(read.content.find("hi"), std::string::npos);

  const Answer missing = run(executor, "read_file", {{"path", "missing.txt"}});
  EXPECT_TRUE(missing.failed);
  EXPECT_FALSE(missing.content.empty());
}

TEST(McpToolDefinition, NamesAndDescriptions) {
  const McpTool tool{"my-server", "get:data", "Reads data", {{"type", "object"}}};
  const ToolDefinition definition = mcp_tool_definition("my-server", "Files", tool);
  EXPECT_EQ(definition.name, "mcp_my_server_get_data");
  EXPECT_EQ(definition.description, "Reads data (MCP tool from server 'Files')");
  EXPECT_EQ(definition.input_schema, tool.input_schema);
  // An empty tool description still gets the server suffix, which leaves a leading space.
  EXPECT_EQ(mcp_tool_definition("a", "A", {"a", "x", "", json::object()}).description,
            " (MCP tool from server 'A')");
  // Hyphens become underscores, so these two server names map to the same model-side name.
  EXPECT_EQ(mcp_model_side_name("a-b", "x"), mcp_model_side_name("a_b", "x"));
}

// Every name the model sees passes OpenAI's and Google's rule: at most 64 characters from
// [A-Za-z0-9_-]. Long names keep their start and differ by a hash of the whole.
TEST(McpToolNames, FitTheProvidersRules) {
  struct Case {
    std::string server;
    std::string tool;
    std::string name;
  };
  const std::string uuid = "3f2a9c1e-7b4d-4e8a-9f00-12ab34cd56ef";
  const Case cases[] = {
      {"my-server", "get:data", "mcp_my_server_get_data"},
      {"s", "read file.v2/ü", "mcp_s_read_file_v2__"},
      {"s", "Tool_9", "mcp_s_Tool_9"},
      {uuid, "echo", "mcp_3f2a9c1e_7b4d_4e8a_9f00_12ab34cd56ef_echo"},
  };
  for (const auto& c : cases) EXPECT_EQ(mcp_model_side_name(c.server, c.tool), c.name);

  // The two tool names differ only in their last character. The resulting names share their first
  // 55 characters yet still differ, and the same input always gives the same name.
  const std::string long_a = mcp_model_side_name(uuid, "list_every_open_issue_of_the_repository");
  const std::string long_b = mcp_model_side_name(uuid, "list_every_open_issue_of_the_repositorx");
  EXPECT_EQ(long_a.size(), 64u);
  EXPECT_EQ(long_a.substr(0, 55), long_b.substr(0, 55));
  EXPECT_NE(long_a, long_b);
  for (const auto& name : {long_a, long_b}) {
    EXPECT_TRUE(name.rfind("mcp_3f2a9c1e_", 0) == 0) << name;
    for (char c : name)
      EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '_') << name;
  }
  EXPECT_EQ(long_a, mcp_model_side_name(uuid, "list_every_open_issue_of_the_repository"));
}

}  // namespace
}  // namespace tandri
