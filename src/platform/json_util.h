#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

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

// Text kept as it arrives, piece by piece, in blocks of memory mapped for themselves: a
// long reply is never held in one growing string, and the parse below hands each block
// back to the system as soon as it has read past it.
class JsonPieces {
 public:
  static constexpr std::size_t kBlockSize = std::size_t{1} << 20;

  struct Unmap {
    std::size_t size;
    void operator()(char* block) const;
  };
  using Block = std::unique_ptr<char, Unmap>;

  // Tests give a small `block_size` to see blocks end anywhere in the text.
  explicit JsonPieces(std::size_t block_size = kBlockSize) : block_size_(block_size) {}
  JsonPieces(JsonPieces&& other) noexcept
      : block_size_(other.block_size_),
        blocks_(std::move(other.blocks_)),
        size_(std::exchange(other.size_, 0)) {}
  JsonPieces& operator=(JsonPieces&& other) noexcept {
    block_size_ = other.block_size_;
    blocks_ = std::move(other.blocks_);
    size_ = std::exchange(other.size_, 0);
    return *this;
  }

  // Appends `bytes` to the text.
  void append(std::string_view bytes);
  // Drops the text past its first `size` bytes; `size` is at most size().
  void truncate(std::size_t size);
  std::size_t size() const { return size_; }
  // The whole text in one string.
  std::string to_string() const;

 private:
  friend Result<json, std::string> parse_json(JsonPieces pieces);

  std::size_t block_size_;
  std::deque<Block> blocks_;  // all full but the last
  std::size_t size_ = 0;
};

// Parses `pieces` as parse_json(text) parses the same text, with the same values and the
// same errors, freeing the text as it goes: a reply whose bulk is one long string peaks at
// about twice its size (the text not yet read, the string being read and the reader's own
// copy of it for its messages) rather than three times.
Result<json, std::string> parse_json(JsonPieces pieces);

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
