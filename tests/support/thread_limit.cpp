#include "support/thread_limit.h"

#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

namespace tandri::testing {
namespace {

// Root becomes kOwnUsers + its pid, a user no other process has.
constexpr uid_t kOwnUsers = 0x40000000;

// Leaves this process room for `spare` more threads; false when that cannot be set here.
bool limit_threads(unsigned spare) {
  // A user's count takes in all its processes: only a user of its own has a known count.
  const bool own_user = ::geteuid() == 0;
  if (own_user) {
    const uid_t user = kOwnUsers + static_cast<uid_t>(::getpid());
    if (::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0) return false;
  } else if (spare > 0) {
    return false;
  }
  rlimit limit{};
  if (::getrlimit(RLIMIT_NPROC, &limit) != 0) return false;
  limit.rlim_cur = own_user ? 1 : 0;  // no room at all
  if (limit.rlim_cur + spare > limit.rlim_max || ::setrlimit(RLIMIT_NPROC, &limit) != 0) {
    return false;
  }
  try {
    std::thread([] {}).join();
    return false;  // the limit does not bind here
  } catch (const std::system_error&) {
  }
  limit.rlim_cur += spare;
  return ::setrlimit(RLIMIT_NPROC, &limit) == 0;
}

}  // namespace

bool thread_limit_binds(unsigned spare) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(limit_threads(spare) ? 0 : 1);
  if (pid < 0) return false;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void finish_with_spare_threads(unsigned spare, const std::function<std::string()>& run,
                               const std::string& expected) {
  if (!limit_threads(spare)) {
    std::fprintf(stderr, "cannot keep the process to %u more threads here\n", spare);
    std::_Exit(2);
  }
  const std::string answer = run();
  if (answer == expected) std::_Exit(0);
  std::fprintf(stderr, "returned:\n%s\nexpected:\n%s\n", answer.c_str(), expected.c_str());
  std::_Exit(1);
}

}  // namespace tandri::testing
