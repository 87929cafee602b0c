/*
 * Checks the decode functions of request and config records against the shapes they accept and
 * their exact refusal messages. Objects may omit or null optional fields and may carry unknown
 * keys. Arrays are read by position and must have exactly as many elements as the record has
 * fields. A refusal is text such as "missing field `x`" or "invalid type: ..., expected ...".
 */
#include <gtest/gtest.h>

#include "commands/requests.h"
#include "mcp/types.h"

namespace tandri {
namespace {

TEST(TaskAgentRequest, DecodesObjectAndArrayForms) {
  auto minimal = TaskAgentRequest::decode({{"task_id", "t"}, {"message", "m"}});
  ASSERT_TRUE(minimal);
  EXPECT_FALSE(minimal->project_path);
  EXPECT_FALSE(minimal->max_turns);

  // Null optional fields decode as absent, and the unknown extra key is ignored.
  auto nulls = TaskAgentRequest::decode({{"task_id", "t"},
                                         {"message", "m"},
                                         {"project_path", nullptr},
                                         {"max_turns", nullptr},
                                         {"extra", {1, 2}}});
  ASSERT_TRUE(nulls);
  EXPECT_FALSE(nulls->project_path);

  // 4294967295 is the largest u32 and is accepted. An empty project path counts as present, not
  // absent.
  auto full = TaskAgentRequest::decode(
      {{"task_id", "t"}, {"message", "m"}, {"project_path", ""}, {"max_turns", 4294967295u}});
  ASSERT_TRUE(full);
  EXPECT_EQ(full->project_path, "");
  EXPECT_EQ(full->max_turns, 4294967295u);

  // Array elements follow the field order task_id, message, project_path, max_turns, and the nulls
  // fill the two optionals.
  auto array = TaskAgentRequest::decode(json::array({"t", "m", nullptr, nullptr}));
  ASSERT_TRUE(array);
  EXPECT_EQ(array->task_id, "t");
}

TEST(TaskAgentRequest, RefusalsUseReaderMessages) {
  struct Case {
    json value;
    std::string message;
  };
  // A present field with a bad value is reported before a missing one: with only max_turns -1, the
  // range error wins over the absent task_id. Out-of-range numbers (negative, or 2^32) say invalid
  // value, while wrong kinds such as 50.0 or "5" say invalid type.
  const Case cases[] = {
      {{{"task_id", "t"}}, "missing field `message`"},
      {json::object(), "missing field `task_id`"},
      {{{"max_turns", -1}}, "invalid value: integer `-1`, expected u32"},
      {{{"task_id", "t"}, {"message", "m"}, {"max_turns", 4294967296ull}},
       "invalid value: integer `4294967296`, expected u32"},
      {{{"task_id", "t"}, {"message", "m"}, {"max_turns", 50.0}},
       "invalid type: floating point `50.0`, expected u32"},
      {{{"task_id", "t"}, {"message", "m"}, {"max_turns", "5"}},
       "invalid type: string \"5\", expected u32"},
      {{{"task_id", nullptr}, {"message", "m"}}, "invalid type: null, expected a string"},
      {json::array({"t", "m"}),
       "invalid length 2, expected struct TaskAgentRequest with 4 elements"},
      {json::array({"t", "m", nullptr, nullptr, 1}),
       "invalid length 5, expected fewer elements in array"},
      {nullptr, "invalid type: null, expected struct TaskAgentRequest"},
      {"text", "invalid type: string \"text\", expected struct TaskAgentRequest"},
      {7, "invalid type: integer `7`, expected struct TaskAgentRequest"},
  };
  // A short array names the expected count and a long one asks for fewer elements. A root that is
  // neither array nor object is refused as the wrong type for the struct.
  for (const auto& c : cases) {
    auto decoded = TaskAgentRequest::decode(c.value);
    ASSERT_FALSE(decoded) << c.value;
    EXPECT_EQ(decoded.error(), c.message) << c.value;
  }
}

TEST(OtherRequests, RequiredAndOptionalFields) {
  // enable_tools is required, and a string is not turned into a boolean.
  EXPECT_EQ(EnhancedChatRequest::decode({{"conversation_id", "c"}, {"content", "x"}}).error(),
            "missing field `enable_tools`");
  EXPECT_EQ(EnhancedChatRequest::decode(
                {{"conversation_id", "c"}, {"content", "x"}, {"enable_tools", "true"}})
                .error(),
            "invalid type: string \"true\", expected a boolean");
  auto chat = EnhancedChatRequest::decode(
      {{"conversation_id", "c"}, {"content", "x"}, {"enable_tools", true}});
  ASSERT_TRUE(chat);
  EXPECT_TRUE(chat->enable_tools);

  // parameters must be present but may be null; leaving it out is refused.
  auto call =
      MCPToolCall::decode({{"server_id", "s"}, {"tool_name", "t"}, {"parameters", nullptr}});
  ASSERT_TRUE(call);
  EXPECT_TRUE(call->parameters.is_null());
  EXPECT_EQ(MCPToolCall::decode({{"server_id", "s"}, {"tool_name", "t"}}).error(),
            "missing field `parameters`");
  EXPECT_EQ(MCPToolCall::decode(json::array({"s"})).error(),
            "invalid length 1, expected struct MCPToolCall with 3 elements");

  // An empty system_prompt is kept as a present value.
  auto agent = AgentRequest::decode({{"message", "m"}, {"system_prompt", ""}});
  ASSERT_TRUE(agent);
  EXPECT_EQ(agent->system_prompt, "");
}

TEST(MCPServerConfig, DecodesAndWritesInDeclaredOrder) {
  json page = {{"id", "1"},           {"name", "n"},       {"server_url", "http://x"},
               {"enabled", true},     {"created_at", "a"}, {"updated_at", "b"},
               {"unknown", "ignored"}};
  // The unknown key is ignored, and the oauth fields are optional and absent here.
  auto config = MCPServerConfig::decode(page);
  ASSERT_TRUE(config);
  EXPECT_FALSE(config->oauth_client_id);
  // Absent oauth fields are written as null in their declared place, and the ignored unknown key
  // does not come back.
  EXPECT_EQ(dump_compact(to_json(*config)),
            R"({"id":"1","name":"n","server_url":"http://x","oauth_client_id":null,)"
            R"("oauth_client_secret":null,"enabled":true,"created_at":"a","updated_at":"b"})");

  json no_created = page;
  no_created.erase("created_at");
  EXPECT_EQ(MCPServerConfig::decode(no_created).error(), "missing field `created_at`");
  json string_enabled = page;
  string_enabled["enabled"] = "yes";
  EXPECT_EQ(MCPServerConfig::decode(string_enabled).error(),
            "invalid type: string \"yes\", expected a boolean");
  // A config has eight fields, so a one-element array is refused by length.
  EXPECT_EQ(MCPServerConfig::decode(json::array({"1"})).error(),
            "invalid length 1, expected struct MCPServerConfig with 8 elements");
}

}  // namespace
}  // namespace tandri
