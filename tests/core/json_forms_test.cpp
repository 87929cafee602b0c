/*
 * Pins the exact compact JSON text that to_json produces for agent events, MCP server state, tool
 * results and tool definitions, and the text the float helpers produce. Record fields come out in
 * declared order. Keys inside json payloads come out sorted, as the input and result cases show.
 */
#include <gtest/gtest.h>

#include "agent/events.h"
#include "mcp/types.h"
#include "platform/json_util.h"
#include "tools/tool_definition.h"

namespace tandri {
namespace {

TEST(AgentEventJson, EveryVariantInDeclaredOrder) {
  struct Case {
    AgentEvent event;
    std::string text;
  };
  const Case cases[] = {
      {agent_event::Text{"a\nb"}, R"({"type":"text","content":"a\nb"})"},
      {agent_event::Plan{{{1, "one"}, {2, "two"}}},
       R"({"type":"plan","steps":[{"step":1,"description":"one"},{"step":2,"description":"two"}]})"},
      {agent_event::StepStart{-3}, R"({"type":"step_start","step":-3})"},
      {agent_event::StepDone{2}, R"({"type":"step_done","step":2})"},
      {agent_event::ToolStart{"write_file", json::parse(R"({"path":"p","content":"c"})")},
       R"({"type":"tool_start","tool":"write_file","input":{"content":"c","path":"p"}})"},
      {agent_event::ToolEnd{"bash", "ok", false},
       R"({"type":"tool_end","tool":"bash","result":"ok","success":false})"},
      {agent_event::TurnComplete{4000000000u}, R"({"type":"turn_complete","turn":4000000000})"},
      {agent_event::Done{3}, R"({"type":"done","total_turns":3})"},
      {agent_event::Error{std::string("x\x1fy")}, R"({"type":"error","message":"x\u001fy"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(dump_compact(to_json(c.event)), c.text);
}

TEST(McpJson, StateToolAndResultForms) {
  // A missing last_error is written as null rather than left out, and the status is written by its
  // enumerator name.
  McpServerState state{"id", "name", McpServerStatus::Connected, {}, std::nullopt};
  EXPECT_EQ(dump_compact(to_json(state)),
            R"({"id":"id","name":"name","status":"Connected","tools":[],"last_error":null})");
  state.status = McpServerStatus::Error;
  state.last_error = "boom";
  state.tools.push_back({"id", "t", "", json::parse(R"({"type":"object","properties":{}})")});
  EXPECT_EQ(dump_compact(to_json(state)),
            R"({"id":"id","name":"name","status":"Error","tools":[{"server_id":"id","name":"t",)"
            R"("description":"","input_schema":{"properties":{},"type":"object"}}],)"
            R"("last_error":"boom"})");
  // The result object was built b then a and comes out a then b.
  EXPECT_EQ(dump_compact(to_json(McpToolResult{true, json{{"b", 1}, {"a", 2}}, std::nullopt})),
            R"({"success":true,"result":{"a":2,"b":1},"error":null})");
  EXPECT_EQ(dump_compact(to_json(McpToolResult{false, nullptr, "Server x not connected"})),
            R"({"success":false,"result":null,"error":"Server x not connected"})");
}

TEST(ToolDefinitionJson, NameDescriptionSchema) {
  ToolDefinition tool{"glob", "Find files", json::parse(R"({"type":"object","required":[]})")};
  EXPECT_EQ(
      dump_compact(to_json(tool)),
      R"({"name":"glob","description":"Find files","input_schema":{"required":[],"type":"object"}})");
}

TEST(NumberForms, FloatShortestWidenedAndText) {
  // json_float32 prints the shortest text that reads back as the same float, keeps ".0" on whole
  // values, and writes non-finite values as null.
  EXPECT_EQ(dump_compact(json_float32(0.7f)), "0.7");
  EXPECT_EQ(dump_compact(json_float32(1.0f)), "1.0");
  EXPECT_EQ(dump_compact(json_float32(std::numeric_limits<float>::infinity())), "null");
  // The widened form prints the float after it is converted to double, which shows the binary
  // error that 0.7f carries.
  EXPECT_EQ(dump_compact(json_widened_float(0.7f)), "0.699999988079071");
  EXPECT_EQ(dump_compact(json_widened_float(std::numeric_limits<float>::quiet_NaN())), "null");
  EXPECT_EQ(float32_to_text(0.7f), "0.7");
  // The text form writes large whole values without exponent or fraction, and names the infinities
  // and NaN instead of writing null.
  EXPECT_EQ(float32_to_text(1e20f), "100000000000000000000");
  EXPECT_EQ(float32_to_text(std::numeric_limits<float>::infinity()), "inf");
  EXPECT_EQ(float32_to_text(-std::numeric_limits<float>::infinity()), "-inf");
  EXPECT_EQ(float32_to_text(std::numeric_limits<float>::quiet_NaN()), "NaN");
}

}  // namespace
}  // namespace tandri
