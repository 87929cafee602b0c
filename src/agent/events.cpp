/*
 * Turns each kind of agent event into the ordered JSON object the page receives. to_json visits
 * the AgentEvent variant with EventWriter, whose overloads each start from tagged_object with the
 * event's tag and then add the event's fields in their declared order. Text events go through
 * text_event_json, which the header also declares, so the same object can be built from a plain
 * string.
 */
#include "agent/events.h"

namespace tandri {
namespace {

// There is one overload for each alternative of AgentEvent. std::visit needs every alternative
// covered, so a new event kind will not compile until it gets an overload here.
struct EventWriter {
  ordered_json operator()(const agent_event::Text& e) const {
    // The shared content is copied out to a string only here, when the JSON is written.
    return text_event_json(e.content.str());
  }
  ordered_json operator()(const agent_event::Plan& e) const {
    ordered_json steps = ordered_json::array();
    // Each step becomes {"step", "description"} through the PlanStepInput overload, in the plan's
    // order.
    for (const auto& step : e.steps) steps.push_back(to_json(step));
    auto out = tagged_object("plan");
    out["steps"] = std::move(steps);
    return out;
  }
  ordered_json operator()(const agent_event::StepStart& e) const {
    auto out = tagged_object("step_start");
    out["step"] = e.step;
    return out;
  }
  ordered_json operator()(const agent_event::StepDone& e) const {
    auto out = tagged_object("step_done");
    out["step"] = e.step;
    return out;
  }
  ordered_json operator()(const agent_event::ToolStart& e) const {
    auto out = tagged_object("tool_start");
    out["tool"] = e.tool;
    // The input is already JSON, so it is nested as a value, not as a string.
    out["input"] = e.input;
    return out;
  }
  ordered_json operator()(const agent_event::ToolEnd& e) const {
    auto out = tagged_object("tool_end");
    out["tool"] = e.tool;
    out["result"] = e.result;
    out["success"] = e.success;
    return out;
  }
  ordered_json operator()(const agent_event::TurnComplete& e) const {
    auto out = tagged_object("turn_complete");
    out["turn"] = e.turn;
    return out;
  }
  ordered_json operator()(const agent_event::Done& e) const {
    auto out = tagged_object("done");
    out["total_turns"] = e.total_turns;
    return out;
  }
  ordered_json operator()(const agent_event::Error& e) const {
    auto out = tagged_object("error");
    out["message"] = e.message;
    return out;
  }
};

}  // namespace

ordered_json to_json(const PlanStepInput& step) {
  ordered_json out = ordered_json::object();
  out["step"] = step.step;
  out["description"] = step.description;
  return out;
}

ordered_json text_event_json(const std::string& content) {
  auto out = tagged_object("text");
  out["content"] = content;
  return out;
}

ordered_json to_json(const AgentEvent& event) {
  return std::visit(EventWriter{}, event);
}

}  // namespace tandri
