#pragma once

#include <webkit2/webkit2.h>

namespace tandri::shell {

// For the start-up benchmark only: with TANDRI_STARTUP_PROBE set in the environment, the
// page's console goes to stdout and a script there prints when the page first painted content
// and when the task view is up, so that a start can be timed exactly as a user gets it,
// without a driver. Without the variable nothing changes.
void install_startup_probe(WebKitSettings* settings, WebKitUserContentManager* content);

}  // namespace tandri::shell
