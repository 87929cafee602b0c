#include <gtest/gtest.h>

#include "agent/agent_loop.h"

namespace tandri {
namespace {

TEST(ParseResponseContent, ReadsTextAndCalls) {
  const json reply = json::parse(R"({"content":[
    {"type":"text","text":"a"},
    {"type":"tool_use","name":"bash"},
    {"type":"text","text":5},
    {"text":"untyped"},
    {"type":"image"},
    {"type":"text","text":"b"},
    {"type":"tool_use","id":"x","name":"glob","input":"raw","thought_signature":"s"}
  ]})");
  auto content = parse_response_content(reply);
  ASSERT_TRUE(content.ok());
  EXPECT_EQ(content->text, "ab");
  ASSERT_EQ(content->tool_uses.size(), 2u);
  EXPECT_EQ(content->tool_uses[0].id, "");
  EXPECT_EQ(content->tool_uses[0].input, json::object());
  EXPECT_FALSE(content->tool_uses[0].thought_signature.has_value());
  EXPECT_EQ(content->tool_uses[1].input, "raw");
  EXPECT_EQ(content->tool_uses[1].thought_signature, "s");

  for (const char* bad : {"[]", R"({"content":"text"})", R"({})"}) {
    auto refused = parse_response_content(json::parse(bad));
    ASSERT_FALSE(refused.ok()) << bad;
    EXPECT_EQ(refused.error(), "Invalid response: missing content");
  }
}

}  // namespace
}  // namespace tandri
