#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace tandri {

// A child process whose standard output and standard error come back on two pipes; its
// standard input is /dev/null and it inherits the environment. It leads a process group of
// its own, which whatever it starts joins, so the whole group can be ended at once. Every
// descriptor of ours is close-on-exec, so no other child inherits these pipes.
//
// A child that is dropped before it has been waited for goes on running: a background
// reaper reads and discards its output and collects its exit, so it never lingers as a
// zombie and its pipes are closed once it is done.
class ChildProcess {
 public:
  // Starts `program` (found on PATH) with `args` (args[0] is the program's own name), in
  // `working_dir` when given. Error: the OS error number.
  static Result<ChildProcess, int> spawn(const std::string& program,
                                         const std::vector<std::string>& args,
                                         const std::optional<std::string>& working_dir);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ChildProcess(const ChildProcess&) = delete;
  ~ChildProcess();

  enum class WaitEnd { Exited, TimedOut, Failed };
  struct WaitResult {
    WaitEnd end;
    int code = 0;   // Exited: the exit status, or 128 + the number of the signal that ended it
    int error = 0;  // Failed: the OS error number
  };

  // Reads both pipes to their end and waits for the exit, handing every piece of output to
  // the sinks as it comes, until `deadline`.
  WaitResult wait_until(std::chrono::steady_clock::time_point deadline,
                        const std::function<void(std::string_view)>& on_stdout,
                        const std::function<void(std::string_view)>& on_stderr);

  // Ends the child's process group: SIGTERM first, then SIGKILL once the child has ended and
  // its pipes are closed, or `grace` has passed. Output that comes meanwhile is dropped.
  void end_group(std::chrono::milliseconds grace);

  pid_t pid() const { return pid_; }

 private:
  ChildProcess(pid_t pid, int pidfd, int out_fd, int err_fd)
      : pid_(pid), pidfd_(pidfd), out_fd_(out_fd), err_fd_(err_fd) {}

  pid_t pid_ = -1;
  int pidfd_ = -1;   // readable once the child has ended; -1 where the kernel lacks it
  int out_fd_ = -1;  // -1 once read to its end
  int err_fd_ = -1;
  bool reaped_ = false;
};

}  // namespace tandri
