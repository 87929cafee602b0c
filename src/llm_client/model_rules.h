#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/json_util.h"

namespace tandri {

// Older GPT models take their reply limit as "max_tokens"; every newer OpenAI model wants
// "max_completion_tokens".
bool is_legacy_gpt_model(std::string_view model);

// Whether an OpenAI model accepts a sampling temperature. Reasoning models (o1, o3, o4…,
// written at the start of the name or after "-" or "/") and GPT-5 models refuse one.
// Every OpenAI request body asks this one rule.
bool supports_temperature(std::string_view model);

// The "temperature" of a Responses request: the given one when the model accepts it,
// else 1.0 (the only value GPT-5 and the reasoning models take).
json responses_temperature(std::string_view model, std::optional<float> temperature);

// The reply text of a Responses object: the first "output_text" of the first "message"
// item of "output"; none when any step is missing.
std::optional<std::string> extract_response_text(const json& response);

}  // namespace tandri
