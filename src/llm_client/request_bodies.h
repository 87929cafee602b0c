#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "llm_client/chat_message.h"
#include "llm_client/providers.h"
#include "platform/json_util.h"

namespace tandri {

// Request bodies of a plain conversation, one per API format. Each is a JSON map, written
// compactly with its keys in byte order; temperatures are widened to 64 bits. System
// messages go where the dialect wants them: Anthropic "system", Google
// "systemInstruction", Responses "instructions"; Chat Completions keeps them in place.

json anthropic_chat_body(const std::string& model, const std::vector<ChatMessage>& messages,
                         std::uint32_t max_tokens, std::optional<float> temperature, bool stream);

// `format` is OpenAI (OpenAI's own token-limit and temperature rules) or OpenAICompatible.
json openai_chat_body(ApiFormat format, const std::string& model,
                      const std::vector<ChatMessage>& messages, std::uint32_t max_tokens,
                      std::optional<float> temperature, bool stream);

json responses_chat_body(const std::string& model, const std::vector<ChatMessage>& messages,
                         std::uint32_t max_tokens, std::optional<float> temperature, bool stream);

json google_chat_body(const std::vector<ChatMessage>& messages, std::uint32_t max_tokens);

}  // namespace tandri
