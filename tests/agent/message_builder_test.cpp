/*
 * Tests that MessageBuilder turns an AgentConfig, model name, optional temperature, MCP client
 * manager and token limit into a streaming ClaudeRequest. Configured tools are kept only if known,
 * and in the table's own order. A field that is empty or unset drops out of the serialized
 * request, and object keys inside message content serialize sorted.
 */
#include <gtest/gtest.h>

#include "agent/message_builder.h"

namespace tandri {
namespace {

TEST(MessageBuilder, BuildsEachTurnsRequest) {
  AgentConfig config;
  config.system_prompt = "sys";
  config.tools = {"list_dir", "read_file", "no_such_tool"};
  // The arguments are, in order, config, model, temperature, tool manager and max_tokens, as the
  // checks on the built request show.
  MessageBuilder builder{config, "claude-x", 0.25f, std::make_shared<McpClientManager>(), 77};

  std::vector<ClaudeMessage> history = {
      {"user", "hello"},
      {"assistant",
       std::vector<ContentItem>{TextContent{"Reading"},
                                ToolUse{"t1", "read_file", {{"z", 1}, {"a", 2}}, std::nullopt}}},
      {"user", std::vector<ContentItem>{tool_result_error("t1", "nope")}},
  };
  const ClaudeRequest request = builder.build_agent_request(history);
  EXPECT_EQ(request.model, "claude-x");
  EXPECT_EQ(request.max_tokens, 77u);
  EXPECT_EQ(request.system, "sys");
  EXPECT_EQ(request.temperature, 0.25f);
  EXPECT_TRUE(request.stream);
  ASSERT_EQ(request.tools.size(), 2u);  // table order, unknown names dropped
  EXPECT_EQ(request.tools[0].name, "read_file");
  EXPECT_EQ(request.tools[1].name, "list_dir");

  // The tool input was written z then a and serializes as a then z; tool_result_error sets
  // is_error true on the result item.
  EXPECT_EQ(dump_compact(to_json(request)["messages"]),
            R"([{"role":"user","content":"hello"},)"
            R"({"role":"assistant","content":[{"text":"Reading","type":"text"},)"
            R"({"id":"t1","input":{"a":2,"z":1},"name":"read_file","type":"tool_use"}]},)"
            R"({"role":"user","content":[{"content":"nope","is_error":true,"tool_use_id":"t1",)"
            R"("type":"tool_result"}]}])");
}

TEST(MessageBuilder, NoToolsLeavesTheKeyOut) {
  // A missing temperature and a null tool manager are both allowed.
  MessageBuilder builder{AgentConfig{}, "m", std::nullopt, nullptr, 1};
  const ClaudeRequest request = builder.build_agent_request({});
  EXPECT_TRUE(request.tools.empty());
  // Unset temperature and empty tools leave their keys out entirely, while the empty system prompt
  // is still written as "".
  EXPECT_EQ(dump_compact(to_json(request)),
            R"({"model":"m","max_tokens":1,"system":"","messages":[],"stream":true})");
}

}  // namespace
}  // namespace tandri
