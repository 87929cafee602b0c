#pragma once

#include <string>
#include <string_view>

namespace tandri {

// `text` lower-cased as far as a search for ASCII text can tell. Besides the ASCII
// capitals only two characters lower-case to ASCII letters: U+0130 (to "i" and a combining
// dot) and the Kelvin sign U+212A (to "k"); every other byte is kept. Matching ASCII
// patterns against the result gives the same answers as against a full Unicode lower-case.
std::string lower_for_matching(std::string_view text);

inline bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

inline bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

inline bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// `text` without Unicode White_Space characters at either end (any bytes that are not such a
// character, ill-formed UTF-8 included, stay).
std::string_view trim_white_space(std::string_view text);

// `text` without spaces, tabs, CRs and LFs at either end.
std::string_view trim_ascii_white_space(std::string_view text);

// `text` without any of its trailing "/" characters.
std::string_view trim_trailing_slashes(std::string_view text);

}  // namespace tandri
