#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json_util.h"

namespace tandri {

// Readers for a tool call's input. A parameter counts only with the right JSON type;
// anything else (or an input that is not an object) reads as absent.

// A JSON string.
const std::string* text_param(const json& input, std::string_view key);

// A non-negative JSON integer that fits in 64 unsigned bits.
std::optional<std::uint64_t> count_param(const json& input, std::string_view key);

// A JSON boolean.
std::optional<bool> flag_param(const json& input, std::string_view key);

}  // namespace tandri
