#include <gtest/gtest.h>

#include <string>

#include "platform/json_util.h"

namespace tandri {
namespace {

std::string nested(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

TEST(ParseJson, AcceptsNestingUpToTheLimit) {
  auto parsed = parse_json(nested(kMaxJsonDepth));
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_TRUE(parsed->is_array());
}

TEST(ParseJson, RefusesDeeperNestingWithoutRecursing) {
  // Deep enough to overflow a thread's stack if it were ever copied or compared.
  auto parsed = parse_json("{\"a\":" + nested(200000) + "}");
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error(), "recursion limit exceeded at line 1 column 261");
}

TEST(ParseJson, BracketsInsideStringsDoNotCount) {
  const std::string deep_text = "\"" + std::string(1000, '[') + "\\\"{\"";
  auto parsed = parse_json("[" + deep_text + "]");
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ((*parsed)[0].get<std::string>().size(), 1002u);
}

TEST(ParseJson, TextThatIsNoJsonGetsTheParsersMessage) {
  for (const char* text : {"", "{", "[1,]", "nul"}) {
    auto parsed = parse_json(text);
    ASSERT_FALSE(parsed) << text;
    EXPECT_NE(parsed.error().find("parse error"), std::string::npos) << parsed.error();
  }
}

TEST(ReplaceLoneSurrogates, HalfCharactersBecomeReplacementCharacters) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {R"(["\ud83d"])", R"(["\ufffd"])"},              // a first half alone
      {R"(["\udc33x"])", R"(["\ufffdx"])"},            // a second half alone
      {R"(["\ud83d\udc33"])", R"(["\ud83d\udc33"])"},  // a pair stays
      {R"(["\ud83d\ud83d\udc33"])", R"(["\ufffd\ud83d\udc33"])"},
      {R"(["\uD83D\n"])", R"(["\ufffd\n"])"},  // upper-case digits too
      {R"(["\\ud83d"])", R"(["\\ud83d"])"},    // an escaped backslash, no escape
      {R"(["\u00e9\"\ud83d"])", R"(["\u00e9\"\ufffd"])"},
      {R"({"\ud800":1})", R"({"\ufffd":1})"},  // keys are strings too
      {R"(["\ud83d)", R"(["\ufffd)"},          // cut short: left to the parser
  };
  for (const auto& c : cases) EXPECT_EQ(replace_lone_surrogates(c.text), c.expected) << c.text;

  auto parsed = parse_json(replace_lone_surrogates(R"({"title":"ab\ud83d..."})"));
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ((*parsed)["title"], "ab\xEF\xBF\xBD...");
}

}  // namespace
}  // namespace tandri
