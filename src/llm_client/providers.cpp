/*
 * Keeps the table of known providers and turns a provider id or a model name into a
 * ProviderConfig. Each row's base URL is its origin joined with its API path; build-time macros
 * supply most origins, and the local servers use fixed localhost ports. Lookups scan the table by
 * exact id. An unknown id still yields a usable OpenAI-compatible config.
 */
#include "llm_client/providers.h"

#include <array>

#include "platform/build_config.h"
#include "platform/text.h"

namespace tandri {
namespace {

struct ProviderRow {
  std::string_view id;
  std::string_view display_name;
  std::string_view origin;
  std::string_view path;
  AuthStyle auth;
  ApiFormat api_format;
};

// The array size must equal the number of rows; ids are matched exactly and the first equal row
// wins. A row with an empty path uses its origin alone as the base URL.
constexpr std::array<ProviderRow, 16> kProviders = {{
    {"quorvel", "Quorvel AI", TANDRI_GATEWAY_ORIGIN, "/qapi/v1", AuthStyle::Bearer,
     ApiFormat::OpenAICompatible},
    {"anthropic", "Anthropic", TANDRI_ANTHROPIC_ORIGIN, "", AuthStyle::XApiKey,
     ApiFormat::Anthropic},
    {"openai", "OpenAI", TANDRI_OPENAI_ORIGIN, "", AuthStyle::Bearer, ApiFormat::OpenAI},
    {"google", "Google", TANDRI_GOOGLE_ORIGIN, "", AuthStyle::GoogleKey, ApiFormat::Google},
    {"minimax", "Minimax", TANDRI_MINIMAX_ORIGIN, "", AuthStyle::Bearer, ApiFormat::Minimax},
    {"openrouter", "OpenRouter", TANDRI_OPENROUTER_ORIGIN, "/api/v1", AuthStyle::Bearer,
     ApiFormat::OpenAICompatible},
    {"groq", "Groq", TANDRI_GROQ_ORIGIN, "/openai/v1", AuthStyle::Bearer,
     ApiFormat::OpenAICompatible},
    {"together", "Together AI", TANDRI_TOGETHER_ORIGIN, "/v1", AuthStyle::Bearer,
     ApiFormat::OpenAICompatible},
    {"deepseek", "DeepSeek", TANDRI_DEEPSEEK_ORIGIN, "", AuthStyle::Bearer,
     ApiFormat::OpenAICompatible},
    {"siliconflow", "SiliconFlow", TANDRI_SILICONFLOW_ORIGIN, "/v1", AuthStyle::Bearer,
     ApiFormat::OpenAICompatible},
    {"ollama", "Ollama", "http://localhost:11434", "", AuthStyle::None,
     ApiFormat::OpenAICompatible},
    {"lm-studio", "LM Studio", "http://localhost:1234", "", AuthStyle::None,
     ApiFormat::OpenAICompatible},
    {"vllm", "vLLM", "http://localhost:8000", "", AuthStyle::None, ApiFormat::OpenAICompatible},
    {"sglang", "SGLang", "http://localhost:30000", "", AuthStyle::None,
     ApiFormat::OpenAICompatible},
    {"tgi", "TGI", "http://localhost:8080", "", AuthStyle::None, ApiFormat::OpenAICompatible},
    {"localai", "LocalAI", "http://localhost:8080", "", AuthStyle::None,
     ApiFormat::OpenAICompatible},
}};

// A linear scan with case-sensitive comparison: "OpenAI" finds no row.
const ProviderRow* find_row(std::string_view id) {
  for (const auto& row : kProviders) {
    if (row.id == id) return &row;
  }
  return nullptr;
}

}  // namespace

std::string_view to_string(ApiFormat format) {
  switch (format) {
    case ApiFormat::Anthropic:
      return "Anthropic";
    case ApiFormat::OpenAI:
      return "OpenAI";
    case ApiFormat::OpenAICompatible:
      return "OpenAICompatible";
    case ApiFormat::OpenAIResponses:
      return "OpenAIResponses";
    case ApiFormat::Google:
      return "Google";
    case ApiFormat::Minimax:
      return "Minimax";
  }
  // Reached only for values outside the enumerators, here and in the AuthStyle overload.
  return "";
}

std::string_view to_string(AuthStyle auth) {
  switch (auth) {
    case AuthStyle::None:
      return "None";
    case AuthStyle::Bearer:
      return "Bearer";
    case AuthStyle::XApiKey:
      return "XApiKey";
    case AuthStyle::GoogleKey:
      return "GoogleKey";
  }
  return "";
}

ProviderConfig provider_config_by_name(std::string_view id) {
  if (const ProviderRow* row = find_row(id)) {
    // "groq" gives TANDRI_GROQ_ORIGIN followed by "/openai/v1" as its base URL.
    return {std::string(row->id), std::string(row->display_name),
            std::string(row->origin) + std::string(row->path), row->auth, row->api_format};
  }
  return {std::string(id), "Custom", "http://localhost:8000", AuthStyle::Bearer,
          ApiFormat::OpenAICompatible};
}

bool is_known_provider(std::string_view id) {
  return find_row(id) != nullptr;
}

ProviderConfig detect_provider_from_model(std::string_view model) {
  const std::string name = lower_for_matching(model);
  // Checks run in order and the first hit wins, so prefixes come before substrings:
  // "anthropic/claude-3" goes to openrouter although it contains "claude".
  if (starts_with(name, "quorvel")) return provider_config_by_name("quorvel");
  for (std::string_view router : {"anthropic/", "openai/", "meta-llama/", "deepseek/"}) {
    if (starts_with(name, router)) return provider_config_by_name("openrouter");
  }
  // Any colon, as in a tag such as "llama3:8b", selects the ollama row.
  if (contains(name, ":")) return provider_config_by_name("ollama");
  if (contains(name, "claude")) return provider_config_by_name("anthropic");
  // This test must come before the plain "gpt" one; it takes the openai row, keeping its URL and
  // auth, and switches only the format to Responses.
  if (contains(name, "gpt-5")) {
    ProviderConfig config = provider_config_by_name("openai");
    config.api_format = ApiFormat::OpenAIResponses;
    return config;
  }
  if (contains(name, "gpt")) return provider_config_by_name("openai");
  if (contains(name, "gemini")) return provider_config_by_name("google");
  if (contains(name, "minimax")) return provider_config_by_name("minimax");
  // A name that matches nothing falls back to the row built on TANDRI_GATEWAY_ORIGIN.
  return provider_config_by_name("quorvel");
}

}  // namespace tandri
