/*
 * Provides byte-level text helpers on UTF-8 string views: lowercasing for comparisons, and
 * trimming Unicode whitespace, ASCII whitespace or trailing slashes. Unicode trimming recognises
 * the whitespace characters by their exact UTF-8 bytes at either end of the text. The trim
 * functions return views into the text they are given, so the caller's storage has to outlive the
 * result.
 */
#include "platform/text.h"

namespace tandri {
namespace {

// The length of the Unicode White_Space character that `text` starts with; 0 for none.
std::size_t white_space_at_front(std::string_view text) {
  if (text.empty()) return 0;
  const auto lead = static_cast<unsigned char>(text[0]);
  // Bytes 0x09 to 0x0D are the five ASCII control characters that count as white space.
  if (lead == ' ' || (lead >= 0x09 && lead <= 0x0D)) return 1;
  const std::string_view two = text.substr(0, 2);
  if (two == "\xC2\x85" || two == "\xC2\xA0") return 2;  // U+0085, U+00A0
  if (text.size() < 3) return 0;
  const auto second = static_cast<unsigned char>(text[1]);
  const auto third = static_cast<unsigned char>(text[2]);
  if (lead == 0xE1 && second == 0x9A && third == 0x80) return 3;  // U+1680
  if (lead == 0xE3 && second == 0x80 && third == 0x80) return 3;  // U+3000
  if (lead != 0xE2) return 0;
  // U+2000 to U+200A, U+2028, U+2029, U+202F; U+205F.
  if (second == 0x80 &&
      ((third >= 0x80 && third <= 0x8A) || third == 0xA8 || third == 0xA9 || third == 0xAF))
    return 3;
  return second == 0x81 && third == 0x9F ? 3 : 0;
}

// The length of the Unicode White_Space character that `text` ends with; 0 for none.
std::size_t white_space_at_back(std::string_view text) {
  // Each width must match exactly, so a lone trailing byte is never taken for a character: for
  // "a\xC2\xA0", width 1 gives 0 and width 2 gives 2.
  for (std::size_t width = 1; width <= 3 && width <= text.size(); ++width) {
    if (white_space_at_front(text.substr(text.size() - width)) == width) return width;
  }
  return 0;
}

// This is a narrower set than white_space_at_front, which also accepts 0x0B and 0x0C.
bool is_ascii_white_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

}  // namespace

// Only ASCII capitals and two multi-byte sequences change; i skips the extra bytes of each matched
// sequence, and every other byte is copied unchanged.
std::string lower_for_matching(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= 'A' && c <= 'Z') {
      out += static_cast<char>(c - 'A' + 'a');
    } else if (text.substr(i, 2) == "\xC4\xB0") {
      out += "i\xCC\x87";
      i += 1;
    } else if (text.substr(i, 3) == "\xE2\x84\xAA") {
      out += 'k';
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::string_view trim_white_space(std::string_view text) {
  while (const std::size_t width = white_space_at_front(text)) text.remove_prefix(width);
  while (const std::size_t width = white_space_at_back(text)) text.remove_suffix(width);
  return text;
}

std::string_view trim_ascii_white_space(std::string_view text) {
  while (!text.empty() && is_ascii_white_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_ascii_white_space(text.back())) text.remove_suffix(1);
  return text;
}

// Removes every trailing slash, so "/" and "///" both become empty.
std::string_view trim_trailing_slashes(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return text;
}

}  // namespace tandri
