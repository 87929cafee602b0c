#pragma once

#include <cstdint>

#include "platform/json_util.h"

namespace tandri {

// The bash tool's time limit for a call: `timeout` when it is a non-negative integer, at most
// 300; otherwise 60.
std::uint64_t bash_time_limit_seconds(const json& input);

}  // namespace tandri
