/*
 * Checks how LlmClient settles its provider and base URL, which headers it sends for each auth
 * style, and the endpoint URL for each API format. Also checks the model_rules helpers: splitting
 * out the system message, detecting legacy GPT models, deciding temperature support, the Responses
 * temperature, and extracting the reply text.
 */
#include <gtest/gtest.h>

#include "llm_client/llm_client.h"
#include "llm_client/model_rules.h"
#include "platform/build_config.h"

namespace tandri {
namespace {

using Headers = http::Headers;
using std::nullopt;

// The calls below show the LlmClient argument order: key, base URL, provider, model, organization,
// project. This helper always leaves the model unset.
LlmClient client_for(std::optional<std::string> provider, std::optional<std::string> base_url,
                     std::string key = "k", std::optional<std::string> org = nullopt,
                     std::optional<std::string> project = nullopt) {
  return LlmClient(std::move(key), std::move(base_url), std::move(provider), nullopt,
                   std::move(org), std::move(project));
}

TEST(LlmClientSetupTest, ResolvesTheProviderAndTheBaseUrl) {
  // With no base URL the provider's default is used; a given one replaces it both in the client
  // and in its provider record.
  EXPECT_EQ(client_for("ollama", nullopt).base_url(), "http://localhost:11434");
  EXPECT_EQ(client_for("ollama", "http://127.0.0.1:9999").base_url(), "http://127.0.0.1:9999");
  EXPECT_EQ(client_for("ollama", "http://127.0.0.1:9999").provider().base_url,
            "http://127.0.0.1:9999");
  // An empty base URL is kept as empty, not replaced by a default.
  EXPECT_EQ(client_for("openai", "").base_url(), "");

  // With neither a provider nor a model, the client falls back to "anthropic" and the origin from
  // the build config.
  const LlmClient neither("k", nullopt, nullopt, nullopt, nullopt, nullopt);
  EXPECT_EQ(neither.provider().id, "anthropic");
  EXPECT_EQ(neither.base_url(), TANDRI_ANTHROPIC_ORIGIN);

  // Without a provider, the model alone picks one: "gpt-5" selects "openai" with the Responses
  // format.
  const LlmClient by_model("k", nullopt, nullopt, "gpt-5", nullopt, nullopt);
  EXPECT_EQ(by_model.provider().id, "openai");
  EXPECT_EQ(by_model.provider().api_format, ApiFormat::OpenAIResponses);

  // An explicit provider beats what the model would imply; an empty provider string gives an empty
  // id instead of an inferred one.
  const LlmClient provider_wins("k", nullopt, "groq", "claude-3", nullopt, nullopt);
  EXPECT_EQ(provider_wins.provider().id, "groq");
  EXPECT_EQ(client_for("", nullopt).provider().id, "");
}

TEST(LlmClientSetupTest, HeadersPerAuthStyle) {
  const Headers json = {{"Content-Type", "application/json"}};
  // An empty key drops the auth header but keeps the others, such as anthropic-version.
  // Organization and project headers are added for any provider that has them, and an empty
  // organization is left out.
  EXPECT_EQ(client_for("openai", nullopt).build_llm_request_headers(),
            (Headers{{"Content-Type", "application/json"}, {"Authorization", "Bearer k"}}));
  EXPECT_EQ(client_for("openai", nullopt, "").build_llm_request_headers(), json);
  EXPECT_EQ(client_for("anthropic", nullopt).build_llm_request_headers(),
            (Headers{{"Content-Type", "application/json"},
                     {"x-api-key", "k"},
                     {"anthropic-version", "2023-06-01"}}));
  EXPECT_EQ(client_for("anthropic", nullopt, "").build_llm_request_headers(),
            (Headers{{"Content-Type", "application/json"}, {"anthropic-version", "2023-06-01"}}));
  EXPECT_EQ(client_for("ollama", nullopt).build_llm_request_headers(), json);
  EXPECT_EQ(client_for("google", nullopt).build_llm_request_headers(), json);
  EXPECT_EQ(client_for("ollama", nullopt, "k", "org-1", "proj-1").build_llm_request_headers(),
            (Headers{{"Content-Type", "application/json"},
                     {"OpenAI-Organization", "org-1"},
                     {"OpenAI-Project", "proj-1"}}));
  EXPECT_EQ(client_for("openai", nullopt, "", "", "proj-1").build_llm_request_headers(),
            (Headers{{"Content-Type", "application/json"}, {"OpenAI-Project", "proj-1"}}));
}

TEST(LlmClientSetupTest, EndpointPerFormat) {
  struct Case {
    const char* provider;
    const char* base;
    const char* url;
  };
  for (const Case& c : std::vector<Case>{
           {"lm-studio", "http://localhost:1234/v1/", "http://localhost:1234/v1/chat/completions"},
           {"lm-studio", "http://localhost:1234", "http://localhost:1234/v1/chat/completions"},
           {"lm-studio", "http://h/V1", "http://h/V1/v1/chat/completions"},
           {"lm-studio", "", "/v1/chat/completions"},
           {"openai", "http://h///", "http://h/v1/chat/completions"},
           {"anthropic", "http://h/v1", "http://h/v1/v1/messages"},
           {"google", "http://h/", "http://h/v1beta/models"},
           {"minimax", "http://h", "http://h/v1/text/chatcompletion_v2"},
       }) {
    EXPECT_EQ(client_for(c.provider, c.base).llm_endpoint_url(), c.url) << c.provider << c.base;
  }
  // For the Responses format, a base ending in "/v1" gets "/responses" and a bare origin gets
  // "/v1/responses"; both give the same URL.
  const LlmClient responses("k", "http://h/v1", nullopt, "gpt-5", nullopt, nullopt);
  EXPECT_EQ(responses.llm_endpoint_url(), "http://h/v1/responses");
  const LlmClient responses_root("k", "http://h", nullopt, "gpt-5", nullopt, nullopt);
  EXPECT_EQ(responses_root.llm_endpoint_url(), "http://h/v1/responses");
}

// The last system message wins and every system message leaves the rest. Here "B" is kept, "hi"
// and "yo" remain, and with no system message the first element is nullopt.
TEST(ModelRulesTest, SplitSystemMessageKeepsTheLast) {
  auto [system, rest] =
      split_system_message({{"system", "A"}, {"user", "hi"}, {"system", "B"}, {"assistant", "yo"}});
  EXPECT_EQ(system, "B");
  ASSERT_EQ(rest.size(), 2u);
  EXPECT_EQ(rest[0].content, "hi");
  EXPECT_EQ(rest[1].content, "yo");
  EXPECT_EQ(split_system_message({{"user", "hi"}}).first, nullopt);
}

TEST(ModelRulesTest, LegacyGptModels) {
  // Matching ignores case ("GPT-3.5-Turbo"), and "gpt-4.1" counts as legacy while "gpt-4o" and
  // "gpt-4-turbo-preview" do not.
  for (const char* legacy : {"gpt-4", "gpt-4-0613", "gpt-4.1", "GPT-3.5-Turbo"}) {
    EXPECT_TRUE(is_legacy_gpt_model(legacy)) << legacy;
  }
  for (const char* current : {"gpt-4o", "gpt-4o-mini", "gpt-4-turbo-preview", "gpt-5", "o3"}) {
    EXPECT_FALSE(is_legacy_gpt_model(current)) << current;
  }
}

TEST(ModelRulesTest, TemperatureRule) {
  // The refused names mark the boundary by example: an o-series name after a prefix or slash
  // ("ft-o3-custom", "azure/o1") and the gpt-5 family. "foo4" is allowed, so a trailing digit
  // alone does not count.
  for (const char* refused : {"o1-mini", "o3", "O1-preview", "gpt-5-nano", "ft-o3-custom",
                              "o4-mini", "o4", "o5", "openai/o3-mini", "my-o4-tuned", "azure/o1"}) {
    EXPECT_FALSE(supports_temperature(refused)) << refused;
  }
  for (const char* allowed : {"gpt-4o", "gpt-4.1", "openai/gpt-5", "gpt-4o-2024-08-06",
                              "gpt-oss-20b", "llama-3", "mistral-large", "foo4"}) {
    EXPECT_TRUE(supports_temperature(allowed)) << allowed;
  }
}

TEST(ModelRulesTest, ResponsesTemperature) {
  // 0.7f cannot be stored exactly as a float, so widening it to a double prints 0.699999988079071.
  // An unset temperature gives 1.0, and so does any model that refuses temperature, whatever value
  // was asked for.
  EXPECT_EQ(dump_compact(responses_temperature("gpt-4.1", 0.7f)), "0.699999988079071");
  EXPECT_EQ(dump_compact(responses_temperature("gpt-4.1", nullopt)), "1.0");
  EXPECT_EQ(dump_compact(responses_temperature("gpt-5", 0.2f)), "1.0");
  EXPECT_EQ(dump_compact(responses_temperature("o4-mini", 0.2f)), "1.0");
}

TEST(ModelRulesTest, ExtractResponseText) {
  // Only the first "message" item is searched, for its first output_text, skipping reasoning items
  // and refusals. So a later message is never consulted. A non-string text, an output that is not
  // an array, or a top level that is not an object gives nullopt.
  const auto text = [](const char* reply) { return extract_response_text(json::parse(reply)); };
  EXPECT_EQ(text(R"({"output":[{"type":"reasoning"},{"type":"message","content":[
      {"type":"refusal"},{"type":"output_text","text":"hi"}]}]})"),
            "hi");
  EXPECT_EQ(text(R"({"output":[{"type":"message","content":[{"type":"refusal"}]},
      {"type":"message","content":[{"type":"output_text","text":"later"}]}]})"),
            nullopt);
  EXPECT_EQ(text(R"({"output":[{"type":"message","content":[{"type":"output_text","text":5}]}]})"),
            nullopt);
  EXPECT_EQ(text(R"({"output":{}})"), nullopt);
  EXPECT_EQ(text(R"([1])"), nullopt);
}

}  // namespace
}  // namespace tandri
