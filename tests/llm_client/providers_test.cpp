/*
 * Checks the provider table and model-name detection. provider_config_by_name maps an id to a
 * ProviderConfig: display name, base URL, auth style and API format. is_known_provider separates
 * listed ids from all others, and detect_provider_from_model picks a whole config from a model
 * name alone. Expected origins come from build-config macros, so the test follows whatever origins
 * the build defines.
 */
#include "llm_client/providers.h"

#include <gtest/gtest.h>

#include "platform/build_config.h"

namespace tandri {
namespace {

// Plain concatenation with no slash handling: each path given here already starts with '/', and no
// origin macro may end with one.
std::string join(std::string_view origin, std::string_view path) {
  std::string out(origin);
  out.append(path);
  return out;
}

// One expected ProviderConfig. base_url is an owned string because some rows build it with join().
struct Row {
  const char* id;
  const char* display_name;
  std::string base_url;
  AuthStyle auth;
  ApiFormat format;
};

TEST(ProviderTableTest, EveryKnownProvider) {
  using A = AuthStyle;
  using F = ApiFormat;
  // The last four rows show that any id not in the table gets the generic Custom config with
  // Bearer auth. That includes the empty id, a known id with different case ("OpenAI") and a near
  // spelling ("lmstudio").
  const std::vector<Row> rows = {
      {"quorvel", "Quorvel AI", join(TANDRI_GATEWAY_ORIGIN, "/qapi/v1"), A::Bearer,
       F::OpenAICompatible},
      {"anthropic", "Anthropic", TANDRI_ANTHROPIC_ORIGIN, A::XApiKey, F::Anthropic},
      {"openai", "OpenAI", TANDRI_OPENAI_ORIGIN, A::Bearer, F::OpenAI},
      {"google", "Google", TANDRI_GOOGLE_ORIGIN, A::GoogleKey, F::Google},
      {"minimax", "Minimax", TANDRI_MINIMAX_ORIGIN, A::Bearer, F::Minimax},
      {"openrouter", "OpenRouter", join(TANDRI_OPENROUTER_ORIGIN, "/api/v1"), A::Bearer,
       F::OpenAICompatible},
      {"groq", "Groq", join(TANDRI_GROQ_ORIGIN, "/openai/v1"), A::Bearer, F::OpenAICompatible},
      {"together", "Together AI", join(TANDRI_TOGETHER_ORIGIN, "/v1"), A::Bearer,
       F::OpenAICompatible},
      {"deepseek", "DeepSeek", TANDRI_DEEPSEEK_ORIGIN, A::Bearer, F::OpenAICompatible},
      {"siliconflow", "SiliconFlow", join(TANDRI_SILICONFLOW_ORIGIN, "/v1"), A::Bearer,
       F::OpenAICompatible},
      {"ollama", "Ollama", "http://localhost:11434", A::None, F::OpenAICompatible},
      {"lm-studio", "LM Studio", "http://localhost:1234", A::None, F::OpenAICompatible},
      {"vllm", "vLLM", "http://localhost:8000", A::None, F::OpenAICompatible},
      {"sglang", "SGLang", "http://localhost:30000", A::None, F::OpenAICompatible},
      {"tgi", "TGI", "http://localhost:8080", A::None, F::OpenAICompatible},
      {"localai", "LocalAI", "http://localhost:8080", A::None, F::OpenAICompatible},
      // Anything else: a generic OpenAI-compatible server that keeps the looked-up id.
      {"custom", "Custom", "http://localhost:8000", A::Bearer, F::OpenAICompatible},
      {"", "Custom", "http://localhost:8000", A::Bearer, F::OpenAICompatible},
      {"OpenAI", "Custom", "http://localhost:8000", A::Bearer, F::OpenAICompatible},
      {"lmstudio", "Custom", "http://localhost:8000", A::Bearer, F::OpenAICompatible},
  };
  for (const Row& row : rows) {
    const ProviderConfig config = provider_config_by_name(row.id);
    // The id comes back exactly as it was looked up, even for unknown ids, so "OpenAI" stays
    // "OpenAI" and is not folded to "openai".
    EXPECT_EQ(config.id, row.id);
    EXPECT_EQ(config.display_name, row.display_name) << row.id;
    EXPECT_EQ(config.base_url, row.base_url) << row.id;
    EXPECT_EQ(config.auth, row.auth) << row.id;
    EXPECT_EQ(config.api_format, row.format) << row.id;
    // No base URL ends in '/', so callers can append a path that starts with '/' without doubling
    // the slash.
    EXPECT_EQ(config.base_url.back() == '/', false) << row.id;
    // Known-ness is read off the expected display name: every row except the Custom ones must
    // count as known.
    EXPECT_EQ(is_known_provider(row.id), row.display_name != std::string("Custom")) << row.id;
  }
}

TEST(ProviderDetectionTest, ModelNames) {
  struct Case {
    const char* model;
    const char* id;
    ApiFormat format;
  };
  // Matching ignores case ("Claude-Sonnet-4", "my-GPT-5") and finds "gpt-5" anywhere in the name.
  // A '/' sends the name to openrouter even when it names another vendor. A ':' tag sends it to
  // ollama even when it starts with "claude" or "gpt". Names that match nothing, including the
  // empty one and "deepseek-chat", fall to the gateway default.
  for (const Case& c : std::vector<Case>{
           {"Claude-Sonnet-4", "anthropic", ApiFormat::Anthropic},
           {"claude-3-5-haiku-latest", "anthropic", ApiFormat::Anthropic},
           {"anthropic/claude-3.5-sonnet", "openrouter", ApiFormat::OpenAICompatible},
           {"openai/gpt-5", "openrouter", ApiFormat::OpenAICompatible},
           {"meta-llama/llama-3-70b", "openrouter", ApiFormat::OpenAICompatible},
           {"deepseek/deepseek-chat", "openrouter", ApiFormat::OpenAICompatible},
           {"llama3:8b", "ollama", ApiFormat::OpenAICompatible},
           {"claude:latest", "ollama", ApiFormat::OpenAICompatible},
           {"gpt-oss:20b", "ollama", ApiFormat::OpenAICompatible},
           {"gpt-5-mini", "openai", ApiFormat::OpenAIResponses},
           {"my-GPT-5", "openai", ApiFormat::OpenAIResponses},
           {"gpt-4o", "openai", ApiFormat::OpenAI},
           {"gemini-2.0-flash", "google", ApiFormat::Google},
           {"MiniMax-M1", "minimax", ApiFormat::Minimax},
           {"Quorvel-AI", "quorvel", ApiFormat::OpenAICompatible},
           {"o1-preview", "quorvel", ApiFormat::OpenAICompatible},
           {"deepseek-chat", "quorvel", ApiFormat::OpenAICompatible},
           {"", "quorvel", ApiFormat::OpenAICompatible},
       }) {
    const ProviderConfig config = detect_provider_from_model(c.model);
    EXPECT_EQ(config.id, c.id) << c.model;
    EXPECT_EQ(config.api_format, c.format) << c.model;
  }
  // Detection returns a full config, not just an id and a format: its display name, base URL and
  // auth match the table row for that provider.
  const ProviderConfig gpt5 = detect_provider_from_model("gpt-5");
  EXPECT_EQ(gpt5.display_name, "OpenAI");
  EXPECT_EQ(gpt5.base_url, TANDRI_OPENAI_ORIGIN);
  EXPECT_EQ(gpt5.auth, AuthStyle::Bearer);
  EXPECT_EQ(detect_provider_from_model("gemini-pro").auth, AuthStyle::GoogleKey);
}

TEST(ProviderTableTest, FormatNames) {
  // to_string gives each enumerator's own name, spelled as it is in code.
  EXPECT_EQ(to_string(ApiFormat::Minimax), "Minimax");
  EXPECT_EQ(to_string(ApiFormat::OpenAIResponses), "OpenAIResponses");
  EXPECT_EQ(to_string(AuthStyle::XApiKey), "XApiKey");
}

}  // namespace
}  // namespace tandri
