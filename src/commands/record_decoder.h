#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json_util.h"
#include "platform/result.h"

namespace tandri {

// How one field of an argument record is read from JSON.
enum class FieldType {
  Text,          // a string; null and every other type refused
  OptionalText,  // a string, or null/missing for absent
  OptionalU32,   // an integer 0..4294967295, or null/missing for absent
  Boolean,       // true or false
  Any,           // any JSON value, null included; the key must still be present
};

struct FieldSpec {
  std::string_view name;
  FieldType type;
};

// Reads a record given as an object keyed by field name (unknown keys ignored; present keys
// checked in ascending key order before any missing field is reported) or as an array of
// the field values in declared order. On success the values come back in declared order,
// null standing for an absent optional field. On failure: the JSON reader's message.
Result<std::vector<json>, std::string> decode_record(const json& value,
                                                     std::string_view record_name,
                                                     std::span<const FieldSpec> fields);

// Reads one field value by its type's rule; the message on failure.
Result<json, std::string> decode_field(const json& value, FieldType type);

}  // namespace tandri
