/*
 * Exercises the UTF-8 helpers. lossy_utf8 turns each maximal ill-formed sequence into U+FFFD, and
 * is_valid_utf8 holds exactly when nothing changes. Utf8LossyDecoder gives the same output however
 * its input is split, and can keep a bounded prefix while counting the full length. utf8_prefix
 * cuts only on character boundaries.
 */
#include "tools/utf8.h"

#include <gtest/gtest.h>

#include "tools/text_lines.h"

namespace tandri {
namespace {

// U+FFFD encoded in UTF-8, three bytes.
const std::string kFffd = "\xEF\xBF\xBD";

struct LossyCase {
  std::string input;
  std::string expected;
};

TEST(Utf8, LossyDecodingReplacesEachMaximalBadSequence) {
  const LossyCase cases[] = {
      {"plain", "plain"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"\xFF", kFffd},
      {"a\x80"
       "b",
       "a" + kFffd + "b"},
      {"\xE2\x82", kFffd},         // cut short at the end: one replacement
      {"\xE2\x82x", kFffd + "x"},  // a valid start broken by a plain byte
      {"\xF0\x9F\x98", kFffd},
      {"\xED\xA0\x80", kFffd + kFffd + kFffd},              // a surrogate: each byte on its own
      {"\xC0\xAF", kFffd + kFffd},                          // overlong
      {"\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},  // past U+10FFFF
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lossy_utf8(c.input), c.expected) << testing::PrintToString(c.input);
    // Input is valid exactly when decoding leaves it unchanged.
    EXPECT_EQ(is_valid_utf8(c.input), c.input == c.expected);
  }
}

TEST(Utf8, StreamingGivesTheSameTextWhereverThePiecesSplit) {
  // Mixes valid three- and four-byte sequences, a lone 0xFF, a sequence broken by a plain byte and
  // a lead byte cut off at the end; every pair of cut points a ≤ b is tried, empty pieces
  // included.
  const std::string input = "ab\xE2\x82\xAC\xFF\xF0\x9F\x98\x80x\xE2\x82y\xC3";
  const std::string whole = lossy_utf8(input);
  for (std::size_t a = 0; a <= input.size(); ++a) {
    for (std::size_t b = a; b <= input.size(); ++b) {
      Utf8LossyDecoder decoder;
      decoder.feed(std::string_view(input).substr(0, a));
      decoder.feed(std::string_view(input).substr(a, b - a));
      decoder.feed(std::string_view(input).substr(b));
      // finish flushes a sequence still pending at the end, here the trailing 0xC3, as one
      // replacement.
      decoder.finish();
      EXPECT_EQ(decoder.kept(), whole) << a << " " << b;
      EXPECT_EQ(decoder.decoded_length(), whole.size());
    }
  }
}

TEST(Utf8, KeepsOnlyTheBeginningButCountsEverything) {
  // Keeps about 4 bytes; kept() is checked only to start with abcd and be shorter than all 10,
  // while decoded_length counts all 10.
  Utf8LossyDecoder decoder(4);
  decoder.feed("ab");
  decoder.feed("cdef");
  decoder.feed("ghij");
  decoder.finish();
  EXPECT_EQ(decoder.kept().substr(0, 4), "abcd");
  EXPECT_LT(decoder.kept().size(), 10u);
  EXPECT_EQ(decoder.decoded_length(), 10u);
}

TEST(Utf8, PrefixEndsOnACharacterBoundary) {
  const std::string text = "a\xC3\xA9z";  // a é z
  EXPECT_EQ(utf8_prefix(text, 1), "a");
  EXPECT_EQ(utf8_prefix(text, 2), "a");  // byte 2 is inside é
  EXPECT_EQ(utf8_prefix(text, 3), "a\xC3\xA9");
  EXPECT_EQ(utf8_prefix(text, 10), text);
}

TEST(TextLines, SplitsAtNewlinesAndDropsTheCarriageReturnBeforeThem) {
  EXPECT_EQ(split_lines(""), std::vector<std::string_view>{});
  EXPECT_EQ(split_lines("a\r\nb\n"), (std::vector<std::string_view>{"a", "b"}));
  EXPECT_EQ(split_lines("a\n\nb"), (std::vector<std::string_view>{"a", "", "b"}));
  EXPECT_EQ(split_lines("a\r"), std::vector<std::string_view>{"a\r"});
  EXPECT_EQ(split_lines("\n"), std::vector<std::string_view>{""});
  for (std::string_view text : {"", "a", "a\n", "a\nb", "\n\n", "x\r\ny\r\n"}) {
    EXPECT_EQ(count_lines(text), split_lines(text).size()) << text;
  }
}

}  // namespace
}  // namespace tandri
