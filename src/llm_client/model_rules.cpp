/*
 * Holds model-name rules for OpenAI requests, each matched on the name as lower_for_matching gives
 * it, and takes the reply text out of a Responses object.
 */
#include "llm_client/model_rules.h"

#include "platform/text.h"

namespace tandri {

bool is_legacy_gpt_model(std::string_view model) {
  const std::string name = lower_for_matching(model);
  if (contains(name, "gpt-3.5")) return true;
  // "gpt-4-0613" is legacy, while "gpt-4o-mini" and "gpt-4-turbo" are not.
  return contains(name, "gpt-4") && !contains(name, "gpt-4o") && !contains(name, "gpt-4-turbo");
}

bool supports_temperature(std::string_view model) {
  const std::string name = lower_for_matching(model);
  if (starts_with(name, "gpt-5")) return false;
  if (contains(name, "o1-") || contains(name, "o3-")) return false;
  // Finds an "o" followed by a digit at the start of a word: "o4-mini" and "openai/o1" refuse a
  // temperature, while "gpt-4o-mini" keeps it because its "o" is followed by "-".
  for (std::size_t i = 0; i + 1 < name.size(); ++i) {
    const bool reasoning_family = name[i] == 'o' && name[i + 1] >= '0' && name[i + 1] <= '9';
    const bool at_word_start = i == 0 || name[i - 1] == '-' || name[i - 1] == '/';
    if (reasoning_family && at_word_start) return false;
  }
  return true;
}

json responses_temperature(std::string_view model, std::optional<float> temperature) {
  if (temperature && supports_temperature(model)) return json_widened_float(*temperature);
  return 1.0;
}

std::optional<std::string> extract_response_text(const json& response) {
  if (!response.is_object()) return std::nullopt;
  const auto output = response.find("output");
  if (output == response.end() || !output->is_array()) return std::nullopt;
  for (const auto& item : *output) {
    if (!item.is_object() || item.value("type", json()) != "message") continue;
    const auto content = item.find("content");
    // Only the first message item is examined: if it lacks a content array, or its first
    // output_text part has no string text, the result is none and no later item is searched.
    if (content == item.end() || !content->is_array()) return std::nullopt;
    for (const auto& part : *content) {
      if (!part.is_object() || part.value("type", json()) != "output_text") continue;
      const auto text = part.find("text");
      if (text != part.end() && text->is_string()) return text->get<std::string>();
      return std::nullopt;
    }
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace tandri
