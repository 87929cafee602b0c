#pragma once

#include <functional>

namespace tandri::shell {

// Queues `job` to run on the GTK main thread, from any thread, the main thread included (it
// never runs inside the caller). Jobs queued from one thread run in the order queued. GTK and
// WebKit are only ever touched there.
void post_to_main(std::function<void()> job);

}  // namespace tandri::shell
