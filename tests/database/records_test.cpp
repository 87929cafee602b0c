/*
 * Checks the JSON forms of the records and the plan text that parse_plan_json and plan_to_text
 * exchange. to_json writes fields in declared order with null for absent optionals.
 * parse_plan_json accepts each step either as an object with exactly the keys step, description
 * and status, extra keys ignored, or as a three-item array, and turns anything else into no plan.
 */
#include <gtest/gtest.h>

#include "database/records.h"

namespace tandri {
namespace {

TEST(RecordJson, FieldsInDeclaredOrderAndNullForAbsent) {
  EXPECT_EQ(dump_compact(to_json(Conversation{"c", "T", 1, 2})),
            R"({"id":"c","title":"T","created_at":1,"updated_at":2})");
  EXPECT_EQ(dump_compact(to_json(Message{"m", "c", "user", "hi", 3})),
            R"({"id":"m","conversation_id":"c","role":"user","content":"hi","timestamp":3})");
  EXPECT_EQ(dump_compact(to_json(TaskMessage{"m", "t", "assistant", "ok", 4})),
            R"({"id":"m","task_id":"t","role":"assistant","content":"ok","timestamp":4})");
  Task task{"t", "T", "D", "planning", std::nullopt, 0, std::nullopt, 5, 5};
  EXPECT_EQ(dump_compact(to_json(task)),
            R"({"id":"t","title":"T","description":"D","status":"planning","plan":null,)"
            R"("current_step":0,"project_path":null,"created_at":5,"updated_at":5})");
  // An empty plan writes as [], unlike an absent plan, which writes as null.
  task.plan = std::vector<PlanStep>{};
  task.project_path = "/p";
  EXPECT_EQ(dump_compact(to_json(task)["plan"]), "[]");
  EXPECT_EQ(dump_compact(to_json(std::optional<Task>())), "null");
  EXPECT_EQ(plan_to_text({{1, "a", "pending"}, {-2, "b\"", "done"}}),
            R"([{"step":1,"description":"a","status":"pending"},)"
            R"({"step":-2,"description":"b\"","status":"done"}])");
}

// Builds a one-step plan whose ignored extra key holds `levels` nested empty arrays, to probe the
// parser's depth limit.
std::string nested_extra(int levels) {
  return R"([{"step":1,"description":"d","status":"s","x":)" + std::string(levels, '[') +
         std::string(levels, ']') + "}]";
}

TEST(ParsePlanJson, AcceptsStepObjectsAndTriples) {
  // Keys may come in any order and whitespace around the array is allowed; the output puts them
  // back in declared order.
  auto plan = parse_plan_json(
      " [{\"status\":\"s\",\"extra\":{\"a\":[1]},\"description\":\"d\",\"step\":-3},"
      "[2,\"e\",\"t\"]]\n");
  ASSERT_TRUE(plan);
  ASSERT_EQ(plan->size(), 2u);
  EXPECT_EQ(
      plan_to_text(*plan),
      R"([{"step":-3,"description":"d","status":"s"},{"step":2,"description":"e","status":"t"}])");
  EXPECT_TRUE(parse_plan_json("[]")->empty());
  EXPECT_TRUE(parse_plan_json(nested_extra(126)));  // 128 levels in all
}

TEST(ParsePlanJson, AnythingElseIsNoPlan) {
  // Among these, step must be a JSON integer within 32 bits, so 1.0 and 1e0 are refused though
  // whole. A repeated key, a null status or a triple of the wrong length also means no plan, and
  // 127 nested levels is one past the limit.
  const std::string cases[] = {
      "null",
      "{}",
      "not json",
      "",
      "[] x",
      R"([{"step":1,"description":"d"}])",
      R"([{"step":1.0,"description":"d","status":"s"}])",
      R"([{"step":1e0,"description":"d","status":"s"}])",
      R"([{"step":2147483648,"description":"d","status":"s"}])",
      R"([{"step":-2147483649,"description":"d","status":"s"}])",
      R"([{"step":1,"description":5,"status":"s"}])",
      R"([{"step":1,"description":"d","status":null}])",
      R"([{"step":1,"step":2,"description":"d","status":"s"}])",
      R"([[1,"d"]])",
      R"([[1,"d","s","x"]])",
      R"([1])",
      nested_extra(127),
  };
  for (const auto& text : cases) EXPECT_FALSE(parse_plan_json(text)) << text;
}

}  // namespace
}  // namespace tandri
