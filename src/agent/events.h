#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "platform/json_util.h"

namespace tandri {

// One plan item as the model wrote it.
struct PlanStepInput {
  std::int32_t step = 0;
  std::string description;
};
ordered_json to_json(const PlanStepInput& step);

// The reply text of one model call as its reader writes it: it only grows. The reader's
// "text" events share it, each naming how much of it was there, so that sending one copies
// nothing; the text is copied out only for an event that is used.
class GrowingText {
 public:
  // Takes the part of `whole` (the reply so far, which begins with what is held) beyond what
  // is held. False, taking nothing, for a `whole` that is shorter or ends its held part
  // differently.
  bool catch_up(const std::string& whole);
  std::string prefix(std::size_t length) const;
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::string text_;
};

// The content of a "text" event: a text of its own, or the first `length` characters of a
// reader's growing text. Copies of it share the characters.
class TextSoFar {
 public:
  TextSoFar(std::string text = {}) : own_(std::make_shared<const std::string>(std::move(text))) {}
  TextSoFar(const char* text) : TextSoFar(std::string(text)) {}
  TextSoFar(std::shared_ptr<const GrowingText> shared, std::size_t length)
      : shared_(std::move(shared)), length_(length) {}

  // The text, copied out.
  std::string str() const { return shared_ ? shared_->prefix(length_) : *own_; }
  bool operator==(const TextSoFar& other) const { return str() == other.str(); }

 private:
  std::shared_ptr<const std::string> own_;
  std::shared_ptr<const GrowingText> shared_;
  std::size_t length_ = 0;
};

// The event a reader sends for `whole`, the reply so far: it shares `text`, which catches up.
TextSoFar share_text_so_far(const std::shared_ptr<GrowingText>& text, const std::string& whole);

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
