/*
 * Checks JSON argument records against a list of field specs and hands back their values in
 * declared order. decode_field applies one type rule and returns the value, rewriting signed
 * integers as unsigned. decode_record walks either an array by position or an object by key. It
 * then reports the first required field that never appeared.
 */
#include "commands/record_decoder.h"

#include <fmt/format.h>

namespace tandri {

Result<json, std::string> decode_field(const json& value, FieldType type) {
  switch (type) {
    case FieldType::Text:
      if (value.is_string()) return value;
      return Err(invalid_type_error(value, "a string"));
    case FieldType::OptionalText:
      if (value.is_null() || value.is_string()) return value;
      return Err(invalid_type_error(value, "a string"));
    case FieldType::OptionalU32:
      if (value.is_null()) return value;
      if (value.is_number_unsigned()) {
        // Bounded to 32 bits: 4294967295 passes, and 4294967296 is refused as an invalid value.
        if (value.get<std::uint64_t>() <= 0xFFFFFFFFull) return value;
        return Err(invalid_value_error(value, "u32"));
      }
      if (value.is_number_integer()) {
        const auto number = value.get<std::int64_t>();
        // A non-negative signed integer is rewritten as unsigned, so callers can read any accepted
        // value with get<uint64_t>; -1 is refused.
        if (number >= 0 && number <= 0xFFFFFFFFll) return json(static_cast<std::uint64_t>(number));
        return Err(invalid_value_error(value, "u32"));
      }
      return Err(invalid_type_error(value, "u32"));
    case FieldType::Boolean:
      if (value.is_boolean()) return value;
      return Err(invalid_type_error(value, "a boolean"));
    case FieldType::Any:
      return value;
  }
  return value;
}

Result<std::vector<json>, std::string> decode_record(const json& value,
                                                     std::string_view record_name,
                                                     std::span<const FieldSpec> fields) {
  // Slots start as null, which is what an absent optional field returns as.
  std::vector<json> values(fields.size());
  if (value.is_array()) {
    const auto expected = fmt::format("struct {} with {} elements", record_name, fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
      // Too short: with three fields and a two-element array, the error is invalid length 2
      // against "struct Name with 3 elements".
      if (i >= value.size()) return Err(invalid_length_error(i, expected));
      auto field = decode_field(value[i], fields[i].type);
      if (!field) return Err(std::move(field.error()));
      values[i] = std::move(*field);
    }
    // Too long is caught only after every declared element has decoded: four elements for three
    // fields report length 4.
    if (value.size() > fields.size())
      return Err(invalid_length_error(value.size(), "fewer elements in array"));
    return values;
  }
  if (!value.is_object())
    return Err(invalid_type_error(value, fmt::format("struct {}", record_name)));

  std::vector<bool> present(fields.size(), false);
  for (const auto& [key, field_value] : value.items()) {  // ascending key order
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].name != key) continue;
      auto field = decode_field(field_value, fields[i].type);
      if (!field) return Err(std::move(field.error()));
      values[i] = std::move(*field);
      present[i] = true;
    }
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const bool optional =
        fields[i].type == FieldType::OptionalText || fields[i].type == FieldType::OptionalU32;
    if (!present[i] && !optional) return Err(missing_field_error(fields[i].name));
  }
  return values;
}

}  // namespace tandri
