/*
 * Turns stored records into ordered JSON with fixed key order, and reads a stored plan back from
 * JSON text. parse_plan_json parses with a callback that refuses deep nesting or a repeated step
 * field. It then requires an array whose elements read_step all accept. Each element is either an
 * object with step, description and status, or a three-element array in that order. Any bad
 * element makes the whole plan unreadable.
 */
#include "database/records.h"

#include <array>
#include <limits>

namespace tandri {
namespace {

// Deeper nesting than this makes a plan unreadable, as it would for the JSON reader.
constexpr int kMaxNesting = 128;

// An absent text becomes JSON null, so project_path is always present in the task's JSON.
ordered_json optional_json(const std::optional<std::string>& text) {
  return text ? ordered_json(*text) : ordered_json(nullptr);
}

// Only JSON integers that fit int32 are accepted. For example, 2147483647 passes, while 2147483648
// (held unsigned) and -2147483649 give nullopt. Unsigned values are checked on their own path
// because they arrive as uint64.
std::optional<std::int32_t> step_number(const json& value) {
  if (!value.is_number_integer()) return std::nullopt;  // 1.0 and 1e0 are not step numbers
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
      return std::nullopt;
    return static_cast<std::int32_t>(number);
  }
  const auto number = value.get<std::int64_t>();
  if (number < std::numeric_limits<std::int32_t>::min() ||
      number > std::numeric_limits<std::int32_t>::max())
    return std::nullopt;
  return static_cast<std::int32_t>(number);
}

std::optional<PlanStep> read_step(const json& value) {
  const json* step = nullptr;
  const json* description = nullptr;
  const json* status = nullptr;
  if (value.is_object()) {
    step = json_member(value, "step");
    description = json_member(value, "description");
    status = json_member(value, "status");
  } else if (value.is_array() && value.size() == 3) {
    step = &value[0];
    description = &value[1];
    status = &value[2];
  }
  if (!step || !description || !status) return std::nullopt;
  auto number = step_number(*step);
  if (!number || !description->is_string() || !status->is_string()) return std::nullopt;
  return PlanStep{*number, description->get<std::string>(), status->get<std::string>()};
}

}  // namespace

ordered_json to_json(const Conversation& conversation) {
  ordered_json out = ordered_json::object();
  out["id"] = conversation.id;
  out["title"] = conversation.title;
  out["created_at"] = conversation.created_at;
  out["updated_at"] = conversation.updated_at;
  return out;
}

ordered_json to_json(const Message& message) {
  ordered_json out = ordered_json::object();
  out["id"] = message.id;
  out["conversation_id"] = message.conversation_id;
  out["role"] = message.role;
  out["content"] = message.content;
  out["timestamp"] = message.timestamp;
  return out;
}

ordered_json to_json(const PlanStep& step) {
  ordered_json out = ordered_json::object();
  out["step"] = step.step;
  out["description"] = step.description;
  out["status"] = step.status;
  return out;
}

ordered_json to_json(const Task& task) {
  ordered_json out = ordered_json::object();
  out["id"] = task.id;
  out["title"] = task.title;
  out["description"] = task.description;
  out["status"] = task.status;
  out["plan"] = to_json(task.plan);
  out["current_step"] = task.current_step;
  out["project_path"] = optional_json(task.project_path);
  out["created_at"] = task.created_at;
  out["updated_at"] = task.updated_at;
  return out;
}

ordered_json to_json(const TaskMessage& message) {
  ordered_json out = ordered_json::object();
  out["id"] = message.id;
  out["task_id"] = message.task_id;
  out["role"] = message.role;
  out["content"] = message.content;
  out["timestamp"] = message.timestamp;
  return out;
}

std::string plan_to_text(const std::vector<PlanStep>& steps) {
  return dump_compact(to_json(steps));
}

std::optional<std::vector<PlanStep>> parse_plan_json(std::string_view text) {
  // The parser's callback sees every container and key: it refuses deep nesting and a
  // step field given twice in one step object (the parser itself would keep the last).
  bool refused = false;
  // Records which of the three fields the current element object has named. It is cleared at each
  // object opening at depth 1, which is each element of the top-level array.
  std::array<bool, 3> seen{};
  auto watch = [&](int depth, json::parse_event_t event, json& parsed) {
    using Event = json::parse_event_t;
    // Depth counts the containers already open, so the outermost has depth 0. The 129th nested
    // container has depth 128 and is refused.
    if ((event == Event::object_start || event == Event::array_start) && depth >= kMaxNesting)
      refused = true;
    if (event == Event::object_start && depth == 1) seen = {};
    if (event == Event::key && depth == 2) {
      static constexpr std::array<std::string_view, 3> kFields = {"step", "description", "status"};
      for (std::size_t i = 0; i < kFields.size(); ++i) {
        if (parsed.get_ref<const std::string&>() != kFields[i]) continue;
        // A second "step", "description" or "status" key in one element refuses the plan. Other
        // keys may repeat without this check.
        if (seen[i]) refused = true;
        seen[i] = true;
      }
    }
    // After a refusal every further value is discarded; the refused flag, not the parse result, is
    // what rejects the plan.
    return !refused;
  };
  // Without exceptions, malformed text yields a discarded value. That value is not an array, so it
  // is rejected on the next line.
  const json value = json::parse(text.begin(), text.end(), watch, /*allow_exceptions=*/false);
  if (refused || !value.is_array()) return std::nullopt;
  std::vector<PlanStep> steps;
  steps.reserve(value.size());
  for (const auto& element : value) {
    auto step = read_step(element);
    // One unreadable step rejects the whole plan instead of being skipped.
    if (!step) return std::nullopt;
    steps.push_back(std::move(*step));
  }
  return steps;
}

}  // namespace tandri
