#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/result.h"

namespace tandri {

using json = nlohmann::json;                  // maps: keys in ascending byte order
using ordered_json = nlohmann::ordered_json;  // records: fields in declared order

// The deepest nesting accepted from outside input. Copying, comparing and writing a JSON
// value recurse once per level, so a deeper value could exhaust a thread's stack.
inline constexpr std::size_t kMaxJsonDepth = 256;

// Parses JSON that comes from outside the program: a peer's reply, a command's arguments, a
// model's tool input. Text nested deeper than kMaxJsonDepth is refused before it is parsed
// ("recursion limit exceeded at line 1 column 257"); text that is no JSON gets the parser's
// own message.
Result<json, std::string> parse_json(std::string_view text);

// Where `text` first nests deeper than kMaxJsonDepth, as parse_json names it ("recursion
// limit exceeded at line 1 column 257"); none when it never does.
std::optional<std::string> json_too_deep(std::string_view text);

// A value read by parse_json_within_depth.
struct DepthLimitedJson {
  json value;
  bool left_out = false;  // some array or object nested too deep was left out of `value`
};

// Parses like parse_json, but every array or object nested deeper than kMaxJsonDepth is left
// out of the value, with all it holds, instead of refusing the whole text. For text whose
// other parts still matter when one part is too deep to take.
Result<DepthLimitedJson, std::string> parse_json_within_depth(std::string_view text);

// `text` with every lone UTF-16 surrogate escape in its strings ("\ud83d" without its
// partner, as JavaScript's JSON.stringify writes half a character) replaced by "\ufffd", so
// the text parses and the rest of the string survives. Pairs and other text stay unchanged.
std::string replace_lone_surrogates(std::string_view text);

// A 32-bit float as a JSON number written in its own shortest form (0.7f -> 0.7);
// null when not finite.
ordered_json json_float32(float value);

// A 32-bit float widened to 64 bits first (0.7f -> 0.699999988079071); null when not finite.
json json_widened_float(float value);

// Shortest text that reads back as the same float, never in exponent form: "0.7", "4096",
// "inf", "-inf", "NaN". Used where settings store numbers as text.
std::string float32_to_text(float value);

// An object whose first member is {"type": type}, the form of every tagged event.
inline ordered_json tagged_object(const char* type) {
  ordered_json out = ordered_json::object();
  out["type"] = type;
  return out;
}

// Compact JSON text; invalid UTF-8 in strings is replaced rather than thrown on.
std::string dump_compact(const json& value);
std::string dump_compact(const ordered_json& value);

// The member `key` of `object`; null when `object` is no object or has no such member.
const json* json_member(const json& object, std::string_view key);

// The member `key` of `object` when it is a string; null otherwise.
const std::string* json_string_member(const json& object, std::string_view key);

// The member `key` of `object` when it is a string; "" otherwise.
std::string json_string_or_empty(const json& object, std::string_view key);

// How a JSON reader names a value it did not expect: "null", "boolean `true`",
// "integer `5`", "floating point `50.0`", "string \"x\"", "sequence", "map".
std::string describe_unexpected(const json& value);

// "invalid type: {found}, expected {expected}"
std::string invalid_type_error(const json& found, std::string_view expected);

// "invalid value: integer `-1`, expected {expected}"
std::string invalid_value_error(const json& found, std::string_view expected);

// "missing field `{name}`"
std::string missing_field_error(std::string_view name);

// "invalid length {length}, expected {expected}"
std::string invalid_length_error(std::size_t length, std::string_view expected);

}  // namespace tandri
