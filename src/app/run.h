#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "app/app_state.h"

namespace tandri {

// The desktop shell: takes the shared state, opens the main window and runs the event loop
// until it closes; returns the process exit status.
using ShellMain = std::function<int(std::shared_ptr<AppState>)>;

// Start-up: opens the store, creates the MCP table, builds the shared state and hands it to
// the shell. A failure before the window exists is a fatal stop.
int run(const ShellMain& shell);

// Writes the message to stderr and ends the process with exit status 101.
[[noreturn]] void fatal_stop(std::string_view message);

// The store and state start-up opens; the fatal message when that fails.
Result<std::shared_ptr<AppState>, std::string> build_app_state();

}  // namespace tandri
