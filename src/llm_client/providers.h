#pragma once

#include <string>
#include <string_view>

namespace tandri {

// The request and reply dialect of a provider.
enum class ApiFormat { Anthropic, OpenAI, OpenAICompatible, OpenAIResponses, Google, Minimax };

// How the API key reaches the provider.
enum class AuthStyle {
  None,       // no key header (local servers)
  Bearer,     // "Authorization: Bearer <key>"
  XApiKey,    // "x-api-key: <key>"
  GoogleKey,  // "x-goog-api-key: <key>", set by the Google request itself
};

// The name of the value: "Anthropic", "OpenAICompatible", …
std::string_view to_string(ApiFormat format);
std::string_view to_string(AuthStyle auth);

// One resolved provider. A plain value: callers may change their copy.
struct ProviderConfig {
  std::string id;
  std::string display_name;
  std::string base_url;  // never ends in "/"
  AuthStyle auth;
  ApiFormat api_format;
};

// The table row of `id` (exact, case-sensitive). An unknown id, "custom" and the empty
// text included, gives a generic OpenAI-compatible entry on localhost:8000 whose id is `id`.
ProviderConfig provider_config_by_name(std::string_view id);

// Whether `id` names a row of the table (the generic fallback is not one).
bool is_known_provider(std::string_view id);

// The provider a model name points to, for a client set up without a provider id.
// GPT-5 names resolve to "openai" speaking the Responses dialect; anything unrecognised
// goes to the product's own gateway.
ProviderConfig detect_provider_from_model(std::string_view model);

}  // namespace tandri
