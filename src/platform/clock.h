#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace tandri {

// Milliseconds since the Unix epoch, UTC.
std::int64_t now_millis();

// RFC 3339 in UTC with a "+00:00" offset: the fraction is left out when zero and
// otherwise written with 3, 6 or 9 digits, whichever is exact.
std::string format_rfc3339(std::chrono::system_clock::time_point when);
std::string now_rfc3339();

}  // namespace tandri
