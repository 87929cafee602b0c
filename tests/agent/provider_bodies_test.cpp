/*
 * Tests the translation of one provider-neutral ClaudeRequest into an OpenAI chat-completions body
 * and a Gemini body, and the stripping of tool schemas for Gemini. tool_turn_request builds a
 * single history holding text, two tool calls and their results, and each format's expected JSON
 * shows how roles, call ids, results and signatures map. Further cases pin the per-model rules for
 * the token-limit key and temperature, and what happens to empty messages and unmatched results.
 */
#include <gtest/gtest.h>

#include "agent/provider_bodies.h"
#include "claude/messages.h"

namespace tandri {
namespace {

// Each tool's description is "does " plus its name, which the expected bodies spell out.
ToolDefinition tool(const std::string& name, json schema) {
  return {name, "does " + name, std::move(schema)};
}

const json kPathSchema = {
    {"type", "object"}, {"properties", {{"path", {{"type", "string"}}}}}, {"required", {"path"}}};
// A schema with no properties; Gemini declares such a tool without "parameters".
const json kEmptySchema = {{"type", "object"}, {"properties", json::object()}};

// A history with a plain message, an assistant turn with text and two calls, and the
// results that answer them (the second a failure).
ClaudeRequest tool_turn_request(std::string model) {
  ClaudeRequest request;
  request.model = std::move(model);
  request.max_tokens = 1024;
  request.system = "be brief";
  request.temperature = 0.7f;
  request.stream = true;
  request.tools = {tool("read_file", kPathSchema), tool("docker_images", kEmptySchema)};
  request.messages.push_back({"user", "look"});
  request.messages.push_back(
      {"assistant", std::vector<ContentItem>{
                        TextContent{"Reading"},
                        ToolUse{"c1", "read_file", json{{"path", "a"}, {"b", 1}}, "sig-1"},
                        ToolUse{"c2", "docker_images", json::object(), std::nullopt},
                    }});
  request.messages.push_back(
      {"user", std::vector<ContentItem>{tool_result_ok("c1", "hello"),
                                        tool_result_error("c2", "no docker")}});
  return request;
}

// In the OpenAI body the system text becomes the first message, and each tool result becomes its
// own "tool" message keyed by call id. Call inputs are sent as JSON text with sorted keys.
TEST(OpenAiAgentRequest, ToolTurnBody) {
  const json body = build_openai_agent_request(tool_turn_request("gpt-4o"));
  const json expected = json::parse(R"({
    "max_completion_tokens": 1024,
    "messages": [
      {"role": "system", "content": "be brief"},
      {"role": "user", "content": "look"},
      {"role": "assistant", "content": "Reading", "tool_calls": [
        {"id": "c1", "type": "function",
         "function": {"name": "read_file", "arguments": "{\"b\":1,\"path\":\"a\"}"}},
        {"id": "c2", "type": "function", "function": {"name": "docker_images", "arguments": "{}"}}
      ]},
      {"role": "tool", "tool_call_id": "c1", "content": "hello"},
      {"role": "tool", "tool_call_id": "c2", "content": "no docker"}
    ],
    "model": "gpt-4o",
    "stream": true,
    "temperature": 0.699999988079071,
    "tool_choice": "auto",
    "tools": [
      {"type": "function", "function": {"name": "read_file", "description": "does read_file",
        "parameters": {"type": "object", "properties": {"path": {"type": "string"}},
                       "required": ["path"]}}},
      {"type": "function", "function": {"name": "docker_images",
        "description": "does docker_images",
        "parameters": {"type": "object", "properties": {}}}}
    ]
  })");
  EXPECT_EQ(body, expected);
  // 0.7f is a float; widened to a double it prints as 0.699999988079071, and the body keeps that
  // value instead of rounding it back.
  EXPECT_NE(dump_compact(body).find("\"temperature\":0.699999988079071"), std::string::npos);
}

TEST(OpenAiAgentRequest, ModelRules) {
  struct Case {
    const char* model;
    const char* token_key;
    bool temperature;
  };
  // Only gpt-3.5, gpt-4 and gpt-4.1 here use "max_tokens", whatever their case, while gpt-4o-mini
  // and gpt-4-turbo do not. The o-series, gpt-5 and a provider-prefixed o3 leave temperature out.
  const Case cases[] = {
      {"GPT-3.5-turbo", "max_tokens", true},
      {"gpt-4", "max_tokens", true},
      {"gpt-4.1", "max_tokens", true},
      {"gpt-4o-mini", "max_completion_tokens", true},
      {"gpt-4-turbo", "max_completion_tokens", true},
      {"llama3.1:8b", "max_completion_tokens", true},
      {"o1-mini", "max_completion_tokens", false},
      {"o3", "max_completion_tokens", false},
      {"o4-mini", "max_completion_tokens", false},
      {"gpt-5-mini", "max_completion_tokens", false},
      {"openai/o3-mini", "max_completion_tokens", false},
  };
  for (const auto& c : cases) {
    ClaudeRequest request;
    request.model = c.model;
    request.max_tokens = 10;
    request.temperature = 0.5f;
    const json body = build_openai_agent_request(request);
    EXPECT_TRUE(body.contains(c.token_key)) << c.model;
    EXPECT_EQ(body.contains("temperature"), c.temperature) << c.model;
    // No system text, no tools: no system message, no tool members.
    EXPECT_EQ(body["messages"], json::array()) << c.model;
    EXPECT_FALSE(body.contains("tools"));
    EXPECT_FALSE(body.contains("tool_choice"));
  }
}

// An assistant turn holding only a call gets null content; an assistant turn with no content items
// is dropped, leaving one message. A non-object input is still dumped, so "ls" becomes the text
// "\"ls\"".
TEST(OpenAiAgentRequest, CallsWithoutTextHaveNullContent) {
  ClaudeRequest request;
  request.model = "gpt-4o";
  request.messages.push_back(
      {"assistant", std::vector<ContentItem>{ToolUse{"c", "bash", json("ls"), std::nullopt}}});
  request.messages.push_back({"assistant", std::vector<ContentItem>{}});
  const json body = build_openai_agent_request(request);
  ASSERT_EQ(body["messages"].size(), 1u);
  EXPECT_TRUE(body["messages"][0]["content"].is_null());
  EXPECT_EQ(body["messages"][0]["tool_calls"][0]["function"]["arguments"], "\"ls\"");
}

TEST(GeminiAgentRequest, ToolTurnBody) {
  const json body = build_gemini_agent_request(tool_turn_request("gemini-2.5-pro"));
  // A function response names the function it answers; the call's signature goes with it.
  // A tool without parameters is declared without "parameters".
  const json expected = json::parse(R"({
    "contents": [
      {"role": "user", "parts": [{"text": "look"}]},
      {"role": "model", "parts": [
        {"text": "Reading"},
        {"functionCall": {"name": "read_file", "args": {"path": "a", "b": 1}},
         "thoughtSignature": "sig-1"},
        {"functionCall": {"name": "docker_images", "args": {}}}
      ]},
      {"role": "user", "parts": [
        {"functionResponse": {"name": "read_file", "response": {"content": "hello"}},
         "thoughtSignature": "sig-1"},
        {"functionResponse": {"name": "docker_images", "response": {"content": "no docker"}}}
      ]}
    ],
    "generationConfig": {"maxOutputTokens": 1024},
    "systemInstruction": {"parts": [{"text": "be brief"}]},
    "tools": [{"functionDeclarations": [
      {"name": "read_file", "description": "does read_file",
       "parameters": {"type": "object", "properties": {"path": {"type": "string"}},
                      "required": ["path"]}},
      {"name": "docker_images", "description": "does docker_images"}
    ]}]
  })");
  EXPECT_EQ(body, expected);
}

// The empty user turn is dropped, while the empty assistant text stays as one empty text part. A
// limit of 0 is still written.
TEST(GeminiAgentRequest, EdgeCases) {
  ClaudeRequest request;
  request.model = "gemini-2.5-flash";
  request.max_tokens = 0;
  request.temperature = 0.7f;
  request.messages.push_back({"assistant", ""});
  request.messages.push_back({"user", std::vector<ContentItem>{}});
  request.messages.push_back({"user", std::vector<ContentItem>{tool_result_ok("", "x")}});
  const json body = build_gemini_agent_request(request);
  // No call matches the result: it keeps the id it answers as its name.
  const json expected = json::parse(R"({
    "contents": [
      {"role": "model", "parts": [{"text": ""}]},
      {"role": "user", "parts": [{"functionResponse": {"name": "", "response": {"content": "x"}}}]}
    ],
    "generationConfig": {"maxOutputTokens": 0}
  })");
  EXPECT_EQ(body, expected);
}

// MCP servers send schemas with keywords Gemini refuses; they go at every level, and a
// property that happens to bear such a name stays.
TEST(GeminiSchema, DropsTheKeywordsGeminiRefuses) {
  // $schema and additionalProperties go from the top level, from array items and from anyOf
  // branches alike.
  const json schema = json::parse(R"({
    "$schema": "http://json-schema.org/draft-07/schema#", "type": "object",
    "additionalProperties": false,
    "properties": {
      "additionalProperties": {"type": "string"},
      "rows": {"type": "array", "items": {"type": "object", "additionalProperties": true,
                                          "properties": {"a": {"type": "number"}}}},
      "either": {"anyOf": [{"type": "object", "additionalProperties": {"type": "string"}},
                           {"type": "null"}]}
    },
    "required": ["rows"]
  })");
  const json expected = json::parse(R"({
    "type": "object",
    "properties": {
      "additionalProperties": {"type": "string"},
      "rows": {"type": "array", "items": {"type": "object", "properties": {"a": {"type": "number"}}}},
      "either": {"anyOf": [{"type": "object"}, {"type": "null"}]}
    },
    "required": ["rows"]
  })");
  EXPECT_EQ(gemini_schema(schema), expected);
  // A null schema comes back null.
  EXPECT_EQ(gemini_schema(nullptr), nullptr);
}

}  // namespace
}  // namespace tandri
