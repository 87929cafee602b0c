#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "agent/events.h"

namespace tandri {

// The numbered items of the first <plan>…</plan> block of a reply, in the order written;
// nothing when there is no block or it holds no numbered item.
std::optional<std::vector<PlanStepInput>> extract_plan_steps(std::string_view text);

// The step numbers of every "[STEP n START]" marker, left to right. A number that does not
// fit a signed 32-bit integer (or is not written in ASCII digits) is skipped.
std::vector<std::int32_t> extract_step_starts(std::string_view text);

// The same for "[STEP n DONE]".
std::vector<std::int32_t> extract_step_dones(std::string_view text);

}  // namespace tandri
