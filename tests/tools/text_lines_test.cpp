/*
 * Checks that split_lines cuts text at newlines and strips a carriage return only just before one,
 * and that count_lines agrees with it on sample texts.
 */
#include "tools/text_lines.h"

#include <gtest/gtest.h>

namespace tandri {
namespace {

TEST(TextLines, SplitsAtNewlinesAndDropsTheCarriageReturnBeforeThem) {
  EXPECT_EQ(split_lines(""), std::vector<std::string_view>{});
  EXPECT_EQ(split_lines("a\r\nb\n"), (std::vector<std::string_view>{"a", "b"}));
  EXPECT_EQ(split_lines("a\n\nb"), (std::vector<std::string_view>{"a", "", "b"}));
  EXPECT_EQ(split_lines("a\r"), std::vector<std::string_view>{"a\r"});
  // A trailing newline ends the last line rather than opening an empty one.
  EXPECT_EQ(split_lines("\n"), std::vector<std::string_view>{""});
  for (std::string_view text : {"", "a", "a\n", "a\nb", "\n\n", "x\r\ny\r\n"}) {
    EXPECT_EQ(count_lines(text), split_lines(text).size()) << text;
  }
}

}  // namespace
}  // namespace tandri
