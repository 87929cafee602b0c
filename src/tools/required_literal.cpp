#include "tools/required_literal.h"

#include <algorithm>

#include <re2/filtered_re2.h>
#include <re2/re2.h>

#include <array>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tandri {
namespace {

// Shorter literals select too little to pay for themselves.
constexpr int kMinLiteralLength = 3;
constexpr std::size_t kMaxAtoms = 32;
// Sets of two or three literals are looked for among at most this many.
constexpr std::size_t kMaxAtomsForSets = 16;
// Literals at least this long are all taken as selective enough.
constexpr std::size_t kLongEnough = 12;

// How common a byte is in source code and prose, roughly (higher: more common). Letters
// count for both cases, as the search ignores case.
int commonness(unsigned char byte) {
  static const std::array<int, 256> table = [] {
    std::array<int, 256> t{};
    t.fill(30);  // control bytes and non-ASCII: rare in text
    const char* ordered = " etaoinsrlhdcupmfgbywvkxjqz";
    int score = 255;
    for (const char* c = ordered; *c; ++c, score -= 8) {
      t[static_cast<unsigned char>(*c)] = score;
      if (*c >= 'a' && *c <= 'z') t[static_cast<unsigned char>(*c - 32)] = score;
    }
    for (int d = '0'; d <= '9'; ++d) t[d] = d <= '1' ? 150 : 120;
    const std::pair<char, int> punctuation[] = {
        {'\t', 200}, {'_', 170}, {',', 165}, {'.', 165}, {'(', 160},  {')', 160}, {';', 150},
        {'=', 150},  {'*', 140}, {'/', 140}, {'-', 140}, {'>', 130},  {'"', 130}, {':', 125},
        {'<', 115},  {'{', 110}, {'}', 110}, {'#', 110}, {'\'', 105}, {'[', 100}, {']', 100},
        {'&', 95},   {'+', 90},  {'|', 70},  {'!', 70},  {'%', 60},   {'\\', 60}, {'?', 50},
        {'@', 40},   {'$', 35},  {'~', 25},  {'^', 20},  {'`', 20},
    };
    for (auto [c, s] : punctuation) t[static_cast<unsigned char>(c)] = s;
    return t;
  }();
  return table[byte];
}

bool is_ascii(std::string_view text) {
  for (unsigned char c : text) {
    if (c >= 0x80) return false;
  }
  return true;
}

char to_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

bool equals_ignoring_case(const char* text, std::string_view lower) {
  for (std::size_t i = 0; i < lower.size(); ++i) {
    if (to_lower(text[i]) != lower[i]) return false;
  }
  return true;
}

// Bytes to compare with: the lower and upper case of a letter, or the byte twice.
struct ByteCases {
  char lower, upper;
  explicit ByteCases(char c)
      : lower(c), upper(c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c) {}
  bool matches(char c) const { return c == lower || c == upper; }
};

// The engine folds two characters beyond ASCII into ASCII letters: the Kelvin sign (U+212A)
// into "k" and the long s (U+017F) into "s". Its literals show them as those letters, so a
// line holding one of them matches without holding the literal.
struct FoldedLetter {
  char letter;
  std::string_view utf8;
};
constexpr FoldedLetter kFoldedLetters[] = {{'k', "\xE2\x84\xAA"}, {'s', "\xC5\xBF"}};

// Whether `re` may match a folded letter: when it ignores case, or names characters beyond
// ASCII (as text, or as "\x", octal or class escapes). A guess on the safe side.
bool may_match_folded_letters(const re2::RE2& re) {
  if (!re.options().case_sensitive()) return true;
  const std::string& pattern = re.pattern();
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(pattern[i]);
    if (c >= 0x80) return true;
    if (c == '\\' && i + 1 < pattern.size()) {
      const char next = pattern[++i];
      if (next == 'x' || next == 'p' || next == 'P' || (next >= '0' && next <= '7')) return true;
    } else if (c == '(' && pattern.compare(i + 1, 1, "?") == 0) {
      // Flags, as in "(?i)" or "(?si:...)"; an "i" after "-" turns folding off.
      for (std::size_t j = i + 2; j < pattern.size(); ++j) {
        const char flag = pattern[j];
        if (flag == 'i') return true;
        if (flag != 'm' && flag != 's' && flag != 'U') break;
      }
    }
  }
  return false;
}

}  // namespace

RequiredLiterals::Literal RequiredLiterals::make_literal(const std::string& lower) {
  // The two least common bytes at different places; candidates must have both.
  Literal literal{lower, 0, 0};
  int rarest = 1000, second = 1000;
  for (std::size_t k = 0; k < lower.size(); ++k) {
    const int score = commonness(static_cast<unsigned char>(lower[k]));
    if (score < rarest) {
      second = rarest;
      literal.second = literal.anchor;
      rarest = score;
      literal.anchor = k;
    } else if (score < second) {
      second = score;
      literal.second = k;
    }
  }
  if (lower.size() == 1) literal.second = literal.anchor;
  return literal;
}

std::optional<RequiredLiterals> RequiredLiterals::find(const re2::RE2& re) {
  re2::FilteredRE2 filter(kMinLiteralLength);
  int id;
  if (filter.Add(re.pattern(), re.options(), &id) != re2::RE2::NoError) return std::nullopt;
  std::vector<std::string> atoms;
  filter.Compile(&atoms);
  if (atoms.empty() || atoms.size() > kMaxAtoms) return std::nullopt;

  std::vector<int> potential;
  filter.AllPotentials({}, &potential);
  if (!potential.empty()) return std::nullopt;  // can match without any literal

  std::vector<int> ascii;
  for (std::size_t i = 0; i < atoms.size(); ++i) {
    if (is_ascii(atoms[i])) ascii.push_back(static_cast<int>(i));
  }

  // A set of literals of which every match holds one: without all of them, nothing passes
  // the filter. Sets of one, two or three are tried; long literals select best and fewer
  // of them mean fewer passes over the text, so the set whose shortest literal is longest
  // wins, then the smaller set, then the one with the least common bytes.
  struct Choice {
    std::vector<int> members;
    std::size_t shortest;
    int rarity;
  };
  std::optional<Choice> best;
  auto better = [](const Choice& a, const Choice& b) {
    const std::size_t a_short = std::min<std::size_t>(a.shortest, kLongEnough);
    const std::size_t b_short = std::min<std::size_t>(b.shortest, kLongEnough);
    if (a_short != b_short) return a_short > b_short;
    if (a.members.size() != b.members.size()) return a.members.size() < b.members.size();
    return a.rarity > b.rarity;
  };
  auto consider = [&](const std::vector<int>& members) {
    std::vector<int> others;
    for (std::size_t k = 0; k < atoms.size(); ++k) {
      if (std::find(members.begin(), members.end(), static_cast<int>(k)) == members.end()) {
        others.push_back(static_cast<int>(k));
      }
    }
    filter.AllPotentials(others, &potential);
    if (!potential.empty()) return;
    Choice choice{members, std::string::npos, 1000};
    for (int member : members) {
      const Literal literal = make_literal(atoms[member]);
      choice.shortest = std::min(choice.shortest, literal.lower.size());
      choice.rarity =
          std::min(choice.rarity,
                   1000 - commonness(static_cast<unsigned char>(literal.lower[literal.anchor])));
    }
    if (!best || better(choice, *best)) best = std::move(choice);
  };
  const std::size_t n = ascii.size();
  for (std::size_t a = 0; a < n; ++a) {
    consider({ascii[a]});
    if (n > kMaxAtomsForSets) continue;
    for (std::size_t b = a + 1; b < n; ++b) {
      consider({ascii[a], ascii[b]});
      for (std::size_t c = b + 1; c < n; ++c) consider({ascii[a], ascii[b], ascii[c]});
    }
  }
  if (!best) return std::nullopt;
  RequiredLiterals found;
  for (int member : best->members) found.literals_.push_back(make_literal(atoms[member]));
  // Lines with a folded letter are candidates too, where a literal holds its ASCII letter.
  if (may_match_folded_letters(re)) {
    for (const auto& folded : kFoldedLetters) {
      const bool needed = std::any_of(best->members.begin(), best->members.end(), [&](int m) {
        return atoms[m].find(folded.letter) != std::string::npos;
      });
      if (needed) found.literals_.push_back(make_literal(std::string(folded.utf8)));
    }
  }
  return found;
}

std::size_t RequiredLiterals::find_literal(const Literal& literal, std::string_view text,
                                           std::size_t from) {
  const std::size_t length = literal.lower.size();
  if (text.size() < length || from > text.size() - length) return std::string_view::npos;
  const ByteCases first(literal.lower[literal.anchor]), second(literal.lower[literal.second]);
  const char* begin = text.data();
  const char* start = begin + from;                         // candidate starts, in order
  const char* const last = begin + (text.size() - length);  // the last possible start
  auto verify = [&](const char* candidate) {
    return equals_ignoring_case(candidate, literal.lower);
  };
#if defined(__SSE2__)
  // Sixteen candidate starts at a time: both chosen bytes must be in place.
  const __m128i first_lower = _mm_set1_epi8(first.lower), first_upper = _mm_set1_epi8(first.upper);
  const __m128i second_lower = _mm_set1_epi8(second.lower);
  const __m128i second_upper = _mm_set1_epi8(second.upper);
  while (last - start >= 16) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(start + literal.anchor));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(start + literal.second));
    const __m128i hit_a =
        _mm_or_si128(_mm_cmpeq_epi8(a, first_lower), _mm_cmpeq_epi8(a, first_upper));
    const __m128i hit_b =
        _mm_or_si128(_mm_cmpeq_epi8(b, second_lower), _mm_cmpeq_epi8(b, second_upper));
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(hit_a, hit_b)));
    while (mask != 0) {
      const char* candidate = start + __builtin_ctz(mask);
      if (verify(candidate)) return static_cast<std::size_t>(candidate - begin);
      mask &= mask - 1;
    }
    start += 16;
  }
#endif
  for (; start <= last; ++start) {
    if (first.matches(start[literal.anchor]) && second.matches(start[literal.second]) &&
        verify(start)) {
      return static_cast<std::size_t>(start - begin);
    }
  }
  return std::string_view::npos;
}

RequiredLiterals::Scanner::Scanner(const RequiredLiterals& literals, std::string_view text)
    : literals_(literals), text_(text), found_(literals.literals_.size(), kNotSearched) {}

std::size_t RequiredLiterals::Scanner::next(std::size_t from) {
  std::size_t first = std::string_view::npos;
  for (std::size_t i = 0; i < found_.size(); ++i) {
    // An occurrence found earlier still counts while it lies ahead of `from`.
    if (found_[i] == kNotSearched || (found_[i] != std::string_view::npos && found_[i] < from)) {
      found_[i] = find_literal(literals_.literals_[i], text_, from);
    }
    first = std::min(first, found_[i]);
  }
  return first;
}

}  // namespace tandri
