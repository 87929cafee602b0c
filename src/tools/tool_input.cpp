#include "tools/tool_input.h"

namespace tandri {

const std::string* text_param(const json& input, std::string_view key) {
  return json_string_member(input, key);
}

std::optional<std::uint64_t> count_param(const json& input, std::string_view key) {
  const json* value = json_member(input, key);
  if (value == nullptr) return std::nullopt;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer()) {
    const auto signed_value = value->get<std::int64_t>();
    if (signed_value >= 0) return static_cast<std::uint64_t>(signed_value);
  }
  return std::nullopt;
}

std::optional<bool> flag_param(const json& input, std::string_view key) {
  const json* value = json_member(input, key);
  if (value == nullptr || !value->is_boolean()) return std::nullopt;
  return value->get<bool>();
}

}  // namespace tandri
