/*
 * Pins the exact JSON request body each API format builds. It compares dump_compact strings, whose
 * keys come out sorted, so any change in field names, message order, number formatting or
 * null-versus-absent fields shows up. Each builder takes a model, messages, a token limit, an
 * optional temperature and a stream flag; the Google builder takes only messages and the limit.
 * System messages are lifted into a separate field by some builders and left in place by Chat
 * Completions.
 */
#include "llm_client/request_bodies.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tandri {
namespace {

using std::nullopt;

// kChat has no system message. kWithSystem has one at each end, so the tests show which one a
// lifted system field keeps.
const std::vector<ChatMessage> kChat = {{"user", "Hi"}, {"assistant", "Hello"}};
const std::vector<ChatMessage> kWithSystem = {{"system", "A"}, {"user", "Hi"}, {"system", "B"}};

TEST(RequestBodiesTest, Anthropic) {
  // 0.7f is widened to double, hence 0.699999988079071: the float's nearest value, printed at
  // double precision.
  EXPECT_EQ(dump_compact(anthropic_chat_body("claude-x", kChat, 10, 0.7f, true)),
            R"({"max_tokens":10,"messages":[{"content":"Hi","role":"user"},)"
            R"({"content":"Hello","role":"assistant"}],"model":"claude-x","stream":true,)"
            R"("temperature":0.699999988079071})");
  // With no temperature the Anthropic body still carries "temperature", as null. In the next check
  // only the last system message, "B", lands in "system"; "A" appears nowhere.
  EXPECT_EQ(dump_compact(anthropic_chat_body("claude-x", {{"user", "Hi"}}, 10, nullopt, false)),
            R"({"max_tokens":10,"messages":[{"content":"Hi","role":"user"}],"model":"claude-x",)"
            R"("stream":false,"temperature":null})");
  // System messages go to the "system" field, which the Messages API requires for them.
  EXPECT_EQ(dump_compact(anthropic_chat_body("claude-x", kWithSystem, 10, nullopt, false)),
            R"({"max_tokens":10,"messages":[{"content":"Hi","role":"user"}],"model":"claude-x",)"
            R"("stream":false,"system":"B","temperature":null})");
}

TEST(RequestBodiesTest, OpenAIAppliesItsModelRules) {
  const std::vector<ChatMessage> hi = {{"user", "Hi"}};
  // For "o3" under the OpenAI format, the limit goes under max_completion_tokens and temperature
  // is left out even though 0.5 was given. "gpt-4" keeps max_tokens and its temperature.
  EXPECT_EQ(dump_compact(openai_chat_body(ApiFormat::OpenAI, "o3", hi, 10, 0.5f, false)),
            R"({"max_completion_tokens":10,"messages":[{"content":"Hi","role":"user"}],)"
            R"("model":"o3","stream":false})");
  EXPECT_EQ(dump_compact(openai_chat_body(ApiFormat::OpenAI, "gpt-4", hi, 10, 0.5f, true)),
            R"({"max_tokens":10,"messages":[{"content":"Hi","role":"user"}],"model":"gpt-4",)"
            R"("stream":true,"temperature":0.5})");
  // "gpt-4o" also takes max_completion_tokens. A missing temperature means no field at all here,
  // unlike the null in the Anthropic body.
  EXPECT_EQ(dump_compact(openai_chat_body(ApiFormat::OpenAI, "gpt-4o", hi, 10, nullopt, true)),
            R"({"max_completion_tokens":10,"messages":[{"content":"Hi","role":"user"}],)"
            R"("model":"gpt-4o","stream":true})");
  // System messages stay in place in Chat Completions.
  EXPECT_EQ(dump_compact(
                openai_chat_body(ApiFormat::OpenAICompatible, "o3", kWithSystem, 7, 1.0f, false)),
            R"({"max_tokens":7,"messages":[{"content":"A","role":"system"},)"
            R"({"content":"Hi","role":"user"},{"content":"B","role":"system"}],)"
            R"("model":"o3","stream":false,"temperature":1.0})");
  // OpenAICompatible applies none of the OpenAI model rules: the "o3" check above keeps max_tokens
  // and temperature 1.0, and an absent temperature is simply omitted.
  EXPECT_EQ(dump_compact(openai_chat_body(ApiFormat::OpenAICompatible, "m", hi, 7, nullopt, false)),
            R"({"max_tokens":7,"messages":[{"content":"Hi","role":"user"}],"model":"m",)"
            R"("stream":false})");
}

TEST(RequestBodiesTest, Responses) {
  // Responses puts the last system message into "instructions", the rest into "input", and the
  // limit into max_output_tokens. When no temperature is given it writes 1.0.
  EXPECT_EQ(dump_compact(responses_chat_body("gpt-5", kWithSystem, 10, nullopt, true)),
            R"({"input":[{"content":"Hi","role":"user"}],"instructions":"B",)"
            R"("max_output_tokens":10,"model":"gpt-5","stream":true,"temperature":1.0})");
  // A model outside the GPT-5 rule keeps the temperature it was given.
  EXPECT_EQ(dump_compact(responses_chat_body("gpt-4.1", {{"user", "Hi"}}, 10, 0.7f, false)),
            R"({"input":[{"content":"Hi","role":"user"}],"max_output_tokens":10,)"
            R"("model":"gpt-4.1","stream":false,"temperature":0.699999988079071})");
  // GPT-5 takes no temperature but 1.
  EXPECT_EQ(dump_compact(responses_chat_body("gpt-5-mini", {{"user", "Hi"}}, 10, 0.2f, false)),
            R"({"input":[{"content":"Hi","role":"user"}],"max_output_tokens":10,)"
            R"("model":"gpt-5-mini","stream":false,"temperature":1.0})");
  // A lone empty system message still yields "instructions":"" and leaves "input" as an empty
  // array.
  EXPECT_EQ(dump_compact(responses_chat_body("m", {{"system", ""}}, 1, nullopt, false)),
            R"({"input":[],"instructions":"","max_output_tokens":1,"model":"m","stream":false,)"
            R"("temperature":1.0})");
}

TEST(RequestBodiesTest, Google) {
  // The Google body maps "assistant" to role "model", wraps each text in parts and puts the limit
  // under generationConfig. It has no model, stream or temperature field.
  EXPECT_EQ(dump_compact(google_chat_body(kChat, 10)),
            R"({"contents":[{"parts":[{"text":"Hi"}],"role":"user"},)"
            R"({"parts":[{"text":"Hello"}],"role":"model"}],)"
            R"("generationConfig":{"maxOutputTokens":10}})");
  // The last system message becomes systemInstruction, in parts form, like the other lifted
  // fields.
  EXPECT_EQ(dump_compact(google_chat_body(kWithSystem, 10)),
            R"({"contents":[{"parts":[{"text":"Hi"}],"role":"user"}],)"
            R"("generationConfig":{"maxOutputTokens":10},)"
            R"("systemInstruction":{"parts":[{"text":"B"}]}})");
}

// Each builder that takes a temperature gets NaN or infinity, and the test expects no numeric
// value under "temperature". JSON has no way to write a non-finite number.
TEST(RequestBodiesTest, TemperatureThatIsNotFiniteIsNull) {
  const float nan = std::nanf("");
  const std::vector<ChatMessage> hi = {{"user", "Hi"}};
  EXPECT_TRUE(anthropic_chat_body("m", hi, 1, nan, false)["temperature"].is_null());
  EXPECT_TRUE(
      openai_chat_body(ApiFormat::OpenAI, "gpt-4o", hi, 1, nan, false)["temperature"].is_null());
  EXPECT_TRUE(
      openai_chat_body(ApiFormat::OpenAICompatible, "m", hi, 1, INFINITY, false)["temperature"]
          .is_null());
  EXPECT_TRUE(responses_chat_body("gpt-4o", hi, 1, nan, false)["temperature"].is_null());
}

}  // namespace
}  // namespace tandri
