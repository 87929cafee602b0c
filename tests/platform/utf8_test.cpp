/*
 * Checks the UTF-8 helpers: the one-shot lossy decoder, the streaming decoder fed in pieces, the
 * capped decoder, the validity check and the boundary-aware prefix. Most cases compare the
 * streaming and capped decoders against decode_utf8_lossy on the same bytes. So all three must put
 * replacement characters in the same places, wherever the piece boundaries fall. A decoder only
 * flushes a trailing incomplete sequence once finish() is called after its last decode() or
 * feed().
 */
#include "platform/utf8.h"

#include <gtest/gtest.h>

namespace tandri {
namespace {

// The replacement character as UTF-8; each ill-formed stretch in the cases below becomes one or
// more copies of it.
const std::string kFffd = "\xEF\xBF\xBD";

// The pieces decoded as one stream that then ends.
std::string decode_in_pieces(const std::vector<std::string>& pieces) {
  Utf8StreamDecoder decoder;
  std::string out;
  for (const auto& piece : pieces) decoder.decode(piece, out);
  // finish() after the last piece is what turns a sequence still open at the end into a
  // replacement; without it those bytes stay held back as pending.
  decoder.finish(out);
  return out;
}

TEST(Utf8Test, CharactersSplitBetweenPiecesComeOutWhole) {
  // Each split lands inside a multibyte character, so partial bytes must be carried across calls;
  // in the four-byte case only the fourth call completes the character.
  EXPECT_EQ(decode_in_pieces({"caf\xC3", "\xA9!"}), "caf\xC3\xA9!");
  EXPECT_EQ(decode_in_pieces({"\xF0", "\x9F", "\x98", "\x80"}), "\xF0\x9F\x98\x80");
  EXPECT_EQ(decode_in_pieces({"a\xE2\x82", "\xAC"}), "a\xE2\x82\xAC");
}

TEST(Utf8Test, IllFormedSequencesBecomeReplacementCharacters) {
  struct Case {
    std::string input, expected;
  };
  // Valid inputs are listed with an expected value equal to the input, which lets the validity
  // check below be derived as input == expected.
  const Case cases[] = {
      {"plain", "plain"},
      {"ok", "ok"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xFF", kFffd},
      {"a\xFF"
       "b",
       "a" + kFffd + "b"},
      {"a\x80"
       "b",
       "a" + kFffd + "b"},
      {"\xE2\x82", kFffd},         // cut short at the end: one replacement
      {"\xE2\x82x", kFffd + "x"},  // a valid start broken by a plain byte
      {"\xF0\x9F\x98", kFffd},
      {"\xF0\x80\x80", kFffd + kFffd + kFffd},              // F0 needs 90..BF next
      {"\xED\xA0\x80", kFffd + kFffd + kFffd},              // a surrogate: each byte on its own
      {"\xC0\xAF", kFffd + kFffd},                          // overlong lead bytes are never valid
      {"\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},  // past U+10FFFF
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_utf8_lossy(c.input), c.expected) << testing::PrintToString(c.input);
    EXPECT_EQ(decode_in_pieces({c.input}), c.expected) << testing::PrintToString(c.input);
    // An input is valid exactly when lossy decoding leaves it unchanged, so each case also checks
    // is_valid_utf8.
    EXPECT_EQ(is_valid_utf8(c.input), c.input == c.expected);
  }
  // The one-shot decoder sees the end of its input and replaces the cut-off tail, while a stream
  // decoder without finish() writes nothing for those two bytes and only reports them as pending.
  EXPECT_EQ(decode_utf8_lossy("end\xE2\x82"), "end" + kFffd);
  Utf8StreamDecoder decoder;
  std::string out;
  decoder.decode("end\xE2\x82", out);
  EXPECT_EQ(out, "end");
  EXPECT_TRUE(decoder.has_pending());
}

TEST(Utf8Test, StreamingGivesTheSameTextWhereverThePiecesSplit) {
  // Mixes a complete three-byte character, a stray byte, a four-byte character, a start broken by
  // a plain byte, and a lead byte left open at the end.
  const std::string input = "ab\xE2\x82\xAC\xFF\xF0\x9F\x98\x80x\xE2\x82y\xC3";
  const std::string whole = decode_utf8_lossy(input);
  // Every pair of cut points a <= b splits the input in three, including empty first, middle or
  // last pieces; each split must decode to the same text as the whole input.
  for (std::size_t a = 0; a <= input.size(); ++a) {
    for (std::size_t b = a; b <= input.size(); ++b) {
      const std::string_view view(input);
      const std::string first(view.substr(0, a)), second(view.substr(a, b - a)),
          third(view.substr(b));
      EXPECT_EQ(decode_in_pieces({first, second, third}), whole) << a << " " << b;
      Utf8CappedDecoder decoder;
      decoder.feed(first);
      decoder.feed(second);
      decoder.feed(third);
      decoder.finish();
      EXPECT_EQ(decoder.kept(), whole) << a << " " << b;
      // Nothing is cut off by the default-constructed decoder here, so the decoded count equals
      // the size of the kept text.
      EXPECT_EQ(decoder.decoded_length(), whole.size());
    }
  }
}

TEST(Utf8Test, CappedDecoderKeepsOnlyTheBeginningButCountsEverything) {
  // With a cap of 4, the first four characters must be kept and the count must still reach all ten
  // bytes fed. The kept text may run past the cap but stays below the full ten.
  Utf8CappedDecoder decoder(4);
  decoder.feed("ab");
  decoder.feed("cdef");
  decoder.feed("ghij");
  decoder.finish();
  EXPECT_EQ(decoder.kept().substr(0, 4), "abcd");
  EXPECT_LT(decoder.kept().size(), 10u);
  EXPECT_EQ(decoder.decoded_length(), 10u);
}

TEST(Utf8Test, PrefixEndsOnACharacterBoundary) {
  const std::string text = "a\xC3\xA9z";  // a é z
  // The prefix is limited to the given byte count and then backed off to the last character start,
  // so a limit past the end returns the whole text.
  EXPECT_EQ(utf8_prefix(text, 1), "a");
  EXPECT_EQ(utf8_prefix(text, 2), "a");  // byte 2 is inside é
  EXPECT_EQ(utf8_prefix(text, 3), "a\xC3\xA9");
  EXPECT_EQ(utf8_prefix(text, 10), text);
}

}  // namespace
}  // namespace tandri
