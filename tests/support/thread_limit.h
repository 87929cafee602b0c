#pragma once

#include <functional>
#include <string>

namespace tandri::testing {

// Whether this process can be kept to `spare` more threads here (see
// finish_with_spare_threads); asked of a forked child.
bool thread_limit_binds(unsigned spare);

// For a death test in the "threadsafe" style, whose child starts afresh: keeps this process
// to `spare` more threads, as a process whose user is at its process limit (RLIMIT_NPROC; a
// container's pids limit) is kept, runs `run` and ends the process: with code 0 when `run`
// returned `expected`, with code 1 after writing both to stderr when not. The limit does not
// bind root, so root first becomes a user of its own (files `run` reads must be readable by
// others); as any other user, only `spare` 0 can be set.
[[noreturn]] void finish_with_spare_threads(unsigned spare, const std::function<std::string()>& run,
                                            const std::string& expected);

}  // namespace tandri::testing
