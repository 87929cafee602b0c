#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json_util.h"

namespace tandri {

// Records kept in the store. Times are milliseconds since the Unix epoch (UTC).

struct Conversation {
  std::string id;
  std::string title;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
};

struct Message {
  std::string id;
  std::string conversation_id;
  std::string role;
  std::string content;
  std::int64_t timestamp = 0;
};

// One step of a task's plan; the plan lives as JSON text in the task's `plan` column.
struct PlanStep {
  std::int32_t step = 0;  // the step's number as the plan gives it
  std::string description;
  std::string status;
};

struct Task {
  std::string id;
  std::string title;
  std::string description;
  std::string status;
  std::optional<std::vector<PlanStep>> plan;
  std::int32_t current_step = 0;  // a step number, not an index into the plan
  std::optional<std::string> project_path;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
};

struct TaskMessage {
  std::string id;
  std::string task_id;
  std::string role;
  std::string content;
  std::int64_t timestamp = 0;
};

// JSON forms: fields in declared order, an absent optional as null.
ordered_json to_json(const Conversation& conversation);
ordered_json to_json(const Message& message);
ordered_json to_json(const PlanStep& step);
ordered_json to_json(const Task& task);
ordered_json to_json(const TaskMessage& message);

template <class Record>
ordered_json to_json(const std::vector<Record>& records) {
  ordered_json out = ordered_json::array();
  for (const auto& record : records) out.push_back(to_json(record));
  return out;
}

template <class Record>
ordered_json to_json(const std::optional<Record>& record) {
  return record ? to_json(*record) : ordered_json(nullptr);
}

// The text kept in the `plan` column: a compact array of step objects.
std::string plan_to_text(const std::vector<PlanStep>& steps);

// Reads a `plan` column. Never fails: any text that is not a well-formed list of steps
// (objects with step, description and status, or arrays of those three values) gives
// nothing, and the task is shown without a plan.
std::optional<std::vector<PlanStep>> parse_plan_json(std::string_view text);

}  // namespace tandri
