#pragma once

#include <functional>

namespace tandri::shell {

// Runs `job` on the GTK main thread, from any thread. GTK and WebKit are only ever touched
// there.
void post_to_main(std::function<void()> job);

}  // namespace tandri::shell
