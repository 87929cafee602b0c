#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tandri {

// True when `text` is well-formed UTF-8 (no overlongs, no surrogates, nothing past U+10FFFF).
bool is_valid_utf8(std::string_view text);

// Decodes bytes as UTF-8 piece by piece, replacing each ill-formed sequence (its longest
// well-formed prefix, or one byte) by U+FFFD. Only the first `keep_limit` bytes of the text
// are kept (whole characters, so up to 3 bytes more); the full decoded length is counted
// regardless, so large streams can be measured without being held.
class Utf8LossyDecoder {
 public:
  explicit Utf8LossyDecoder(std::size_t keep_limit = std::string::npos) : keep_limit_(keep_limit) {}

  void feed(std::string_view bytes);
  // Ends the stream: a sequence cut short at the end becomes one U+FFFD.
  void finish();

  const std::string& kept() const { return kept_; }
  std::size_t decoded_length() const { return decoded_length_; }

 private:
  void emit(std::string_view piece);
  // Decodes from `data`, which may end inside a sequence; returns the bytes consumed.
  std::size_t decode(std::string_view data, bool at_end);

  std::size_t keep_limit_;
  std::string kept_;
  std::size_t decoded_length_ = 0;
  std::string pending_;  // the start of a sequence split across pieces (at most 3 bytes)
};

// The whole text decoded with replacement.
std::string lossy_utf8(std::string_view bytes);

// Number of Unicode scalar values in valid UTF-8 text.
std::size_t utf8_char_count(std::string_view text);

// The longest prefix of valid UTF-8 `text` that is at most `max_bytes` long and ends on a
// character boundary.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);

}  // namespace tandri
