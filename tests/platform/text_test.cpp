#include "platform/text.h"

#include <gtest/gtest.h>

namespace tandri {
namespace {

TEST(TextTest, TrimWhiteSpaceTakesEveryUnicodeWhiteSpaceCharacter) {
  // Each White_Space character, alone and around text.
  for (std::string_view space : {" ", "\t", "\n", "\x0B", "\f", "\r", "\xC2\x85", "\xC2\xA0",
                                 "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x8A", "\xE2\x80\xA8",
                                 "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"}) {
    const std::string text = std::string(space) + "a b" + std::string(space) + std::string(space);
    EXPECT_EQ(trim_white_space(text), "a b") << testing::PrintToString(space);
    EXPECT_EQ(trim_white_space(space), "") << testing::PrintToString(space);
  }
  struct Case {
    std::string_view in, out;
  };
  for (const Case& c : {
           Case{"", ""},
           Case{"\xE2\x80\x8B"
                "a",
                "\xE2\x80\x8B"
                "a"},                 // a zero-width space is no white space
           Case{"a\xC2", "a\xC2"},    // a cut character stays
           Case{"\x85 a", "\x85 a"},  // so does a stray continuation byte
           Case{"\xE3\x80 x \xE3\x80\x80", "\xE3\x80 x"},
       }) {
    EXPECT_EQ(trim_white_space(c.in), c.out) << testing::PrintToString(c.in);
  }
}

TEST(TextTest, TrimAsciiWhiteSpaceKeepsOtherSpaces) {
  EXPECT_EQ(trim_ascii_white_space(" \t\r\n[DONE] \r\n"), "[DONE]");
  EXPECT_EQ(trim_ascii_white_space("\f x\xC2\xA0"), "\f x\xC2\xA0");
  EXPECT_EQ(trim_ascii_white_space("  "), "");
}

}  // namespace
}  // namespace tandri
