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

// Text kept in pieces parses to the same value, or fails with the same error, as the same
// text whole, wherever its blocks end: inside strings, escapes, characters and numbers.
TEST(ParseJson, PiecesParseAsTheWholeText) {
  const std::string cases[] = {
      R"({"text":"a\"b\\c\n\u00e9\ud83d\udc33 end","n":[0,-12,3.25e-7,18446744073709551615]})",
      "[\"caf\xC3\xA9 \xF0\x9F\x90\xB3 \xE2\x82\xAC\"]",
      R"({"a":{"b":[true,false,null,"{[\"]}"]},"c":1E3})",
      "  \n\t{\"lines\":\n[1,\n2]}\n",
      nested(kMaxJsonDepth),
      "[" + nested(kMaxJsonDepth) + "]",  // too deep
      "{\"a\":" + nested(300) + "}",      // too deep, in the middle of the text
      R"({"a":1,})",
      R"(["\ud83d"])",  // a lone surrogate
      "[\"\xC3\"]",     // ill-formed UTF-8
      R"([1.5e])",
      R"("unterminated)",
      "",
      "nul",
  };
  for (const std::string& text : cases) {
    const auto whole = parse_json(text);
    for (std::size_t block_size : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7},
                                   std::size_t{64}, JsonPieces::kBlockSize}) {
      JsonPieces pieces(block_size);
      for (std::size_t at = 0; at < text.size(); at += 5) pieces.append(text.substr(at, 5));
      ASSERT_EQ(pieces.to_string(), text);
      const auto parsed = parse_json(std::move(pieces));
      const std::string how = text.substr(0, 60) + " in blocks of " + std::to_string(block_size);
      ASSERT_EQ(parsed.ok(), whole.ok()) << how;
      if (whole) {
        EXPECT_EQ(*parsed, *whole) << how;
      } else {
        EXPECT_EQ(parsed.error(), whole.error()) << how;
      }
    }
  }
}

// A string longer than a block, in the product's blocks.
TEST(ParseJson, PiecesHoldAStringAcrossBlocks) {
  std::string content;
  while (content.size() < 3 * JsonPieces::kBlockSize) content += "x\xE2\x82\xAC\\n\\u00e9";
  JsonPieces pieces;
  pieces.append("{\"text\":\"");
  pieces.append(content);
  pieces.append("\"}");
  const auto parsed = parse_json(std::move(pieces));
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(*parsed, *parse_json("{\"text\":\"" + content + "\"}"));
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
