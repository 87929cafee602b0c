#pragma once

#include <memory>

#include "app/app_state.h"

namespace tandri::shell {

// Builds the app context, opens the main window with the embedded page and runs the GTK
// event loop until the window closes. Returns the process exit status.
int run_main_window(std::shared_ptr<AppState> state);

}  // namespace tandri::shell
