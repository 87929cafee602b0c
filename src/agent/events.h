#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/growing_text.h"
#include "platform/json_util.h"

namespace tandri {

// One plan item as the model wrote it.
struct PlanStepInput {
  std::int32_t step = 0;
  std::string description;
};
ordered_json to_json(const PlanStepInput& step);

// The progress events of one agent run, sent to the page as "agent-event".
namespace agent_event {
struct Text {
  TextSoFar content;
};
struct Plan {
  std::vector<PlanStepInput> steps;
};
struct StepStart {
  std::int32_t step = 0;
};
struct StepDone {
  std::int32_t step = 0;
};
struct ToolStart {
  std::string tool;
  json input;
};
struct ToolEnd {
  std::string tool;
  std::string result;
  bool success = false;
};
struct TurnComplete {
  std::uint32_t turn = 0;
};
struct Done {
  std::uint32_t total_turns = 0;
};
struct Error {
  std::string message;
};
}  // namespace agent_event

using AgentEvent = std::variant<agent_event::Text, agent_event::Plan, agent_event::StepStart,
                                agent_event::StepDone, agent_event::ToolStart, agent_event::ToolEnd,
                                agent_event::TurnComplete, agent_event::Done, agent_event::Error>;

// {"type": tag, then the variant's fields in declared order}.
ordered_json to_json(const AgentEvent& event);
// The JSON form of a "text" event with this content.
ordered_json text_event_json(const std::string& content);

}  // namespace tandri
