/*
 * Builds the JSON request body of a plain chat for each provider dialect from one message list, a
 * model, a token limit, an optional temperature and a stream flag. The Anthropic, Responses and
 * Google bodies pass the messages through split_system_message and put the system text in their
 * own member. Chat Completions sends every message where it stands. The two local helpers turn
 * messages into a JSON array and an optional temperature into a widened number or JSON null.
 */
#include "llm_client/request_bodies.h"

#include "llm_client/model_rules.h"

namespace tandri {
namespace {

json message_list(const std::vector<ChatMessage>& messages) {
  json list = json::array();
  for (const auto& message : messages) list.push_back(to_json(message));
  return list;
}

json optional_temperature(std::optional<float> temperature) {
  // With no temperature the result is JSON null, so a body that always sets this member sends an
  // explicit null.
  return temperature ? json_widened_float(*temperature) : json(nullptr);
}

}  // namespace

json anthropic_chat_body(const std::string& model, const std::vector<ChatMessage>& messages,
                         std::uint32_t max_tokens, std::optional<float> temperature, bool stream) {
  auto [system, turns] = split_system_message(messages);
  // The temperature member is always present, null when none was given; "system" is added below
  // only when a system message was found.
  json body = {{"max_tokens", max_tokens},
               {"messages", message_list(turns)},
               {"model", model},
               {"stream", stream},
               {"temperature", optional_temperature(temperature)}};
  if (system) body["system"] = *system;
  return body;
}

json openai_chat_body(ApiFormat format, const std::string& model,
                      const std::vector<ChatMessage>& messages, std::uint32_t max_tokens,
                      std::optional<float> temperature, bool stream) {
  json body = {{"messages", message_list(messages)}, {"model", model}, {"stream", stream}};
  if (format == ApiFormat::OpenAI) {
    // is_legacy_gpt_model picks the token-limit key, so exactly one of the two keys is ever sent
    // for OpenAI.
    body[is_legacy_gpt_model(model) ? "max_tokens" : "max_completion_tokens"] = max_tokens;
    // A temperature the model does not support is dropped without notice, not sent.
    if (temperature && supports_temperature(model)) {
      body["temperature"] = json_widened_float(*temperature);
    }
  } else {
    // Compatible servers get the plain key and any temperature exactly as given.
    body["max_tokens"] = max_tokens;
    if (temperature) body["temperature"] = json_widened_float(*temperature);
  }
  return body;
}

json responses_chat_body(const std::string& model, const std::vector<ChatMessage>& messages,
                         std::uint32_t max_tokens, std::optional<float> temperature, bool stream) {
  auto [instructions, input] = split_system_message(messages);
  json body = {{"input", message_list(input)},
               {"max_output_tokens", max_tokens},
               {"model", model},
               {"stream", stream},
               {"temperature", responses_temperature(model, temperature)}};
  if (instructions) body["instructions"] = *instructions;
  return body;
}

json google_chat_body(const std::vector<ChatMessage>& messages, std::uint32_t max_tokens) {
  auto [system, turns] = split_system_message(messages);
  json contents = json::array();
  for (const auto& message : turns) {
    // Each message becomes one text part; "assistant" is renamed "model" and every other role
    // passes unchanged.
    contents.push_back({{"parts", json::array({{{"text", message.content}}})},
                        {"role", message.role == "assistant" ? "model" : message.role}});
  }
  // The Google body carries neither model nor temperature: neither is taken as a parameter.
  json body = {{"contents", std::move(contents)},
               {"generationConfig", {{"maxOutputTokens", max_tokens}}}};
  if (system) body["systemInstruction"] = {{"parts", json::array({{{"text", *system}}})}};
  return body;
}

}  // namespace tandri
