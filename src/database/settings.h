#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/build_config.h"
#include "platform/json_util.h"
#include "platform/result.h"

namespace tandri {

// The user's settings for model calls. A plain value: every user holds its own copy.
// A default-constructed Settings holds the defaults the store starts from.
struct Settings {
  std::string api_key;
  std::string model = "claude-sonnet-4-20250514";
  std::string base_url = TANDRI_ANTHROPIC_ORIGIN;
  std::uint32_t max_tokens = 4096;
  float temperature = 0.7f;
  std::string provider = "anthropic";
  std::unordered_map<std::string, std::string> provider_keys;
  std::optional<std::string> openai_organization;  // never stored
  std::optional<std::string> openai_project;       // never stored

  // Reads the record the page sends: an object keyed by field name or an array of 5 to 9
  // values in field order. An absent `provider` reads as "" (left to infer_provider), an
  // absent `provider_keys` as the empty map. On failure: the JSON reader's message.
  static Result<Settings, std::string> decode(const json& value);
};

// Declared field order; the OpenAI fields only when present.
ordered_json to_json(const Settings& settings);

// The provider the settings mean: `provider` when set, else one inferred from the model.
std::string infer_provider(const Settings& settings);
// A model server on the user's own machine (needs no key).
bool is_local_provider(const Settings& settings);
// Local providers and "custom" may run without a key.
bool allows_empty_api_key(const Settings& settings);

// Readers of the numeric settings rows (written with std::to_string and float32_to_text).
// Nothing for a text that is not a valid number; the caller then keeps the default.
std::optional<std::uint32_t> max_tokens_from_text(std::string_view text);
std::optional<float> temperature_from_text(std::string_view text);

}  // namespace tandri
