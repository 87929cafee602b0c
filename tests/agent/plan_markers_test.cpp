/*
 * Tests the reading of numbered plan steps from a <plan>...</plan> block, and of [STEP n START]
 * and [STEP n DONE] markers, in model text. Each table row gives input text and the expected
 * result, and each row fails on its own with its text printed.
 */
#include <gtest/gtest.h>

#include "agent/plan_markers.h"

namespace tandri {
namespace {

using Steps = std::vector<std::pair<std::int32_t, std::string>>;

// Flattens the optional result, so no plan and an empty plan both compare as {} here;
// EmptyPlanIsNothing checks the difference directly.
Steps plan_of(std::string_view text) {
  Steps out;
  if (auto steps = extract_plan_steps(text))
    for (const auto& step : *steps) out.emplace_back(step.step, step.description);
  return out;
}

TEST(PlanExtraction, Table) {
  struct Case {
    const char* text;
    Steps expected;
  };
  // Rows show that lines without a number are skipped and descriptions are trimmed, including
  // no-break and ideographic spaces. Only the first block counts, and order and duplicate numbers
  // are kept. A number mid-line still matches, as "Version 1.5" gives step 1, "5". Numbers past
  // 2147483647 are dropped, non-ASCII digits do not count, and an unclosed block yields nothing.
  const Case cases[] = {
      {"<plan>\n1. Read\nx. Check\n2.   Write  \n</plan>", {{1, "Read"}, {2, "Write"}}},
      {"before <plan>1. First</plan> <plan>7. Ignored</plan>", {{1, "First"}}},
      {"<plan>\n3. Third\n1. First\n3. Again\n</plan>", {{3, "Third"}, {1, "First"}, {3, "Again"}}},
      {"<plan>Version 1.5</plan>", {{1, "5"}}},
      // A number alone on a line takes the next line's text.
      {"<plan>\n1.\n   Read it\n</plan>", {{1, "Read it"}}},
      {"<plan>\r\n1. Windows line\r\n</plan>", {{1, "Windows line"}}},
      {"<plan>\n1.\u00a0Spaced\u3000\n</plan>", {{1, "Spaced"}}},
      {"<plan>\n2147483648. Too big\n2147483647. Fits\n</plan>", {{2147483647, "Fits"}}},
      {"<plan>\n\u0661. Arabic digit\n</plan>", {}},
      {"<plan></plan>", {}},
      {"<plan>no numbered items</plan>", {}},
      {"<plan>\n1. never closed", {}},
      {"no plan here", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(plan_of(c.text), c.expected) << c.text;
}

TEST(PlanExtraction, EmptyPlanIsNothing) {
  EXPECT_FALSE(extract_plan_steps("<plan>\n</plan>").has_value());
}

TEST(StepMarkers, Table) {
  struct Case {
    const char* text;
    std::vector<std::int32_t> starts;
    std::vector<std::int32_t> dones;
  };
  // Rows show that spaces and newlines around the number are optional and any in amount, that only
  // upper-case STEP, START and DONE match, and that repeats are all reported. Numbers past
  // 2147483647, negatives and fractions give nothing.
  const Case cases[] = {
      {"[STEP 3 DONE] then [STEP 2 START]", {2}, {3}},
      {"[STEP1START] [STEP  1  START]", {1, 1}, {}},
      {"[step 1 start] [Step 1 Start] [STEP 1 start]", {}, {}},
      {"[STEP 2 DONE][STEP 2 DONE]", {}, {2, 2}},
      {"[STEP 2147483648 START] [STEP 2147483647 START]", {2147483647}, {}},
      {"[STEP \u0661 START]", {}, {}},
      {"[STEP\n4\nDONE]", {}, {4}},
      {"[STEP -1 START] [STEP 1.5 DONE]", {}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(extract_step_starts(c.text), c.starts) << c.text;
    EXPECT_EQ(extract_step_dones(c.text), c.dones) << c.text;
  }
}

}  // namespace
}  // namespace tandri
