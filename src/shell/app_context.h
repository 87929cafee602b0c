#pragma once

#include <span>
#include <string>

#include "shell/capabilities.h"

namespace tandri::shell {

// The one window, as the build fixes it.
struct WindowConfig {
  std::string label;
  std::string url;  // the entry page, relative to the app origin
  std::string title;
  int width;
  int height;
  int min_width;
  int min_height;
  bool center;
  bool resizable;
};

// Everything the shell needs that is fixed at build time; built once before the window
// opens and only read afterwards.
struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  WindowConfig window;
  CapabilitySet capabilities;
  std::span<const unsigned char> window_icon_png;
};

AppContext build_app_context();

// Builds the context on a one-off thread with an 8 MiB stack and waits for it. A thread that
// cannot be created, or a context that fails to build, is a fatal stop.
AppContext build_app_context_on_own_thread();

}  // namespace tandri::shell
