#pragma once

#include "commands/dispatcher.h"

namespace tandri {

// The name of the OS the app runs on: "linux" here.
Answer handle_get_platform(const CommandCall& call);

}  // namespace tandri
