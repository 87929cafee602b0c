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

}  // namespace
}  // namespace tandri
