#pragma once

#include <string>

namespace tandri {

// A status as messages show it: the three-digit code, a space and the registered reason
// phrase ("404 Not Found"), or "<unknown status code>" for a code without one.
std::string status_with_reason(int status);

}  // namespace tandri
