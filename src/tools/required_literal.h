#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace re2 {
class RE2;
}

namespace tandri {

// Pieces of plain text of which every match of a regular expression contains at least one,
// found with a fast byte search so that the expression only runs on the lines around them.
// They are compared ignoring ASCII letter case, and where the expression may fold the Kelvin
// sign or the long s into "k" or "s", those two characters are looked for as well: a
// superset of what can match, as the lines are checked by the expression afterwards.
class RequiredLiterals {
 public:
  // The literals for `re`, when it has usable ones (ASCII, not too short, not too many).
  // A literal that every match needs is preferred to a set of alternatives.
  static std::optional<RequiredLiterals> find(const re2::RE2& re);

  // Finds the literals in one text, front to back.
  class Scanner {
   public:
    Scanner(const RequiredLiterals& literals, std::string_view text);
    // The start of the first occurrence of any literal at or after `from`; npos when none.
    std::size_t next(std::size_t from);

   private:
    const RequiredLiterals& literals_;
    std::string_view text_;
    static constexpr std::size_t kNotSearched = std::string_view::npos - 1;
    std::vector<std::size_t> found_;  // per literal: its next occurrence, as far as known
  };

 private:
  struct Literal {
    std::string lower;       // in lower case
    std::size_t anchor = 0;  // the index of its least common byte, searched for first
    std::size_t second = 0;  // the index of the next least common one
  };
  static Literal make_literal(const std::string& lower);
  static std::size_t find_literal(const Literal& literal, std::string_view text, std::size_t from);

  std::vector<Literal> literals_;
};

}  // namespace tandri
