#include "claude/messages.h"

#include <gtest/gtest.h>

#include <cmath>

#include "database/records.h"

namespace tandri {
namespace {

std::string text_of(const ContentItem& item) {
  return dump_compact(to_json(item));
}

TEST(ContentItemTest, KeysInByteOrderAndOptionalMembersLeftOut) {
  EXPECT_EQ(text_of(TextContent{"hi"}), R"({"text":"hi","type":"text"})");
  EXPECT_EQ(text_of(ToolUse{"tu_1", "read_file", json{{"path", "a"}, {"limit", 5}}, std::nullopt}),
            R"({"id":"tu_1","input":{"limit":5,"path":"a"},"name":"read_file","type":"tool_use"})");
  EXPECT_EQ(text_of(ToolUse{"tu_1", "x", json::object(), "sig"}),
            R"({"id":"tu_1","input":{},"name":"x","thought_signature":"sig","type":"tool_use"})");
  EXPECT_EQ(text_of(tool_result_ok("tu_1", "done")),
            R"({"content":"done","tool_use_id":"tu_1","type":"tool_result"})");
  EXPECT_EQ(text_of(tool_result_error("tu_1", "boom")),
            R"({"content":"boom","is_error":true,"tool_use_id":"tu_1","type":"tool_result"})");
  EXPECT_EQ(
      text_of(ToolResultContent{"tu_1", "ok", std::nullopt, "sig"}),
      R"({"content":"ok","thought_signature":"sig","tool_use_id":"tu_1","type":"tool_result"})");
}

TEST(ClaudeRequestTest, MinimalRequest) {
  ClaudeRequest request;
  request.model = "claude-x";
  request.max_tokens = 4096;
  request.messages = {{"user", std::string("Hi")}};
  EXPECT_EQ(dump_compact(to_json(request)),
            R"({"model":"claude-x","max_tokens":4096,"system":"",)"
            R"("messages":[{"role":"user","content":"Hi"}],"stream":false})");
}

TEST(ClaudeRequestTest, ToolsTemperatureAndItemMessages) {
  ClaudeRequest request;
  request.model = "claude-x";
  request.max_tokens = 10;
  request.system = "Be brief.";
  request.messages = {
      {"user", std::string("List files")},
      {"assistant",
       std::vector<ContentItem>{TextContent{"Looking."},
                                ToolUse{"tu_1", "list_dir", json{{"path", "."}}, std::nullopt}}},
      {"user", std::vector<ContentItem>{tool_result_ok("tu_1", "a.txt")}},
  };
  request.tools = {{"list_dir", "Lists a folder", json{{"type", "object"}}}};
  request.temperature = 0.7f;
  request.stream = true;
  EXPECT_EQ(
      dump_compact(to_json(request)),
      R"({"model":"claude-x","max_tokens":10,"system":"Be brief.","messages":[)"
      R"({"role":"user","content":"List files"},)"
      R"({"role":"assistant","content":[{"text":"Looking.","type":"text"},)"
      R"({"id":"tu_1","input":{"path":"."},"name":"list_dir","type":"tool_use"}]},)"
      R"({"role":"user","content":[{"content":"a.txt","tool_use_id":"tu_1","type":"tool_result"}]}],)"
      R"("tools":[{"name":"list_dir","description":"Lists a folder","input_schema":{"type":"object"}}],)"
      R"("temperature":0.7,"stream":true})");

  request.temperature = std::nanf("");
  EXPECT_TRUE(to_json(request)["temperature"].is_null());
}

TEST(ToAgentMessagesTest, StoredMessagesPassUnchanged) {
  const std::vector<TaskMessage> stored = {{"1", "t", "user", "do it", 1},
                                           {"2", "t", "assistant", "", 2},
                                           {"3", "t", "user", "again", 3}};
  const auto messages = to_agent_messages(stored);
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[1].role, "assistant");
  EXPECT_EQ(std::get<std::string>(messages[1].content), "");
  EXPECT_EQ(std::get<std::string>(messages[2].content), "again");
  EXPECT_TRUE(to_agent_messages(std::vector<Message>{}).empty());
}

}  // namespace
}  // namespace tandri
