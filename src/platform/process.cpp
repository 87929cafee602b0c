#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "platform/runtime.h"

extern char** environ;

namespace tandri {
namespace {

constexpr std::size_t kReadChunk = 65536;
// Without pidfds the end of a child is noticed by looking this often.
constexpr int kExitPollMillis = 20;

int open_pidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  const long fd = ::syscall(SYS_pidfd_open, pid, 0);
  if (fd >= 0) {
    ::fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    return static_cast<int>(fd);
  }
#endif
  (void)pid;
  return -1;
}

int exit_code(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Reads what is there; false at the end of the pipe or on an error other than "try again".
bool drain(int fd, char* buffer, const std::function<void(std::string_view)>* sink) {
  for (;;) {
    const ssize_t got = ::read(fd, buffer, kReadChunk);
    if (got > 0) {
      if (sink) (*sink)(std::string_view(buffer, static_cast<std::size_t>(got)));
      return true;
    }
    if (got < 0 && errno == EINTR) continue;
    return got < 0 && errno == EAGAIN;
  }
}

// Collects children that were given up on: reads and discards their output and waits for
// their exit. One thread for the whole process, started when the first child arrives.
class Reaper {
 public:
  static Reaper& instance() {
    static Reaper* reaper = new Reaper;  // never destroyed: its thread runs to process exit
    return *reaper;
  }

  void adopt(pid_t pid, bool reaped, int pidfd, int out_fd, int err_fd) {
    std::lock_guard lock(mutex_);
    if (!started_) {
      if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
      auto thread = start_thread([this] { run(); });
      if (!thread) {
        // No thread to be had: let go of the pipes rather than fail; the child then learns
        // on its next write that nobody reads, and init collects it if we exit first.
        for (int fd : {pidfd, out_fd, err_fd}) {
          if (fd >= 0) ::close(fd);
        }
        return;
      }
      thread->detach();
      started_ = true;
    }
    arrivals_.push_back({pid, pidfd, out_fd, err_fd, reaped});
    if (wake_[1] >= 0) {
      [[maybe_unused]] ssize_t ignored = ::write(wake_[1], "x", 1);
    }
  }

 private:
  struct Orphan {
    pid_t pid;
    int pidfd, out_fd, err_fd;
    bool reaped;
  };

  void run() {
    std::vector<Orphan> orphans;
    std::vector<pollfd> fds;
    char buffer[kReadChunk];
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        orphans.insert(orphans.end(), arrivals_.begin(), arrivals_.end());
        arrivals_.clear();
      }
      bool needs_polling = wake_[0] < 0;
      for (auto& orphan : orphans) {
        if (!orphan.reaped) {
          int status;
          const pid_t done = ::waitpid(orphan.pid, &status, WNOHANG);
          if (done == orphan.pid || (done < 0 && errno == ECHILD)) {
            orphan.reaped = true;
            close_fd(orphan.pidfd);
          } else if (orphan.pidfd < 0) {
            needs_polling = true;
          }
        }
      }
      std::erase_if(orphans, [](Orphan& orphan) {
        return orphan.reaped && orphan.out_fd < 0 && orphan.err_fd < 0;
      });

      fds.clear();
      if (wake_[0] >= 0) fds.push_back({wake_[0], POLLIN, 0});
      for (const auto& orphan : orphans) {
        if (orphan.out_fd >= 0) fds.push_back({orphan.out_fd, POLLIN, 0});
        if (orphan.err_fd >= 0) fds.push_back({orphan.err_fd, POLLIN, 0});
        if (orphan.pidfd >= 0) fds.push_back({orphan.pidfd, POLLIN, 0});
      }
      if (::poll(fds.data(), fds.size(), needs_polling ? kExitPollMillis : -1) < 0) continue;
      for (const auto& fd : fds) {
        if (fd.revents == 0) continue;
        if (fd.fd == wake_[0]) {
          while (::read(wake_[0], buffer, sizeof buffer) > 0) {
          }
          continue;
        }
        for (auto& orphan : orphans) {
          if (fd.fd == orphan.out_fd && !drain(orphan.out_fd, buffer, nullptr)) {
            close_fd(orphan.out_fd);
          } else if (fd.fd == orphan.err_fd && !drain(orphan.err_fd, buffer, nullptr)) {
            close_fd(orphan.err_fd);
          }
        }
      }
    }
  }

  std::mutex mutex_;
  bool started_ = false;
  int wake_[2] = {-1, -1};
  std::vector<Orphan> arrivals_;
};

// posix_spawn attributes and file actions, released on scope exit.
struct SpawnSetup {
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_t actions;
  SpawnSetup() {
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
};

}  // namespace

Result<ChildProcess, int> ChildProcess::spawn(const std::string& program,
                                              const std::vector<std::string>& args,
                                              const std::optional<std::string>& working_dir) {
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return Err(errno);
  if (::pipe2(err, O_CLOEXEC) != 0) {
    const int error = errno;
    ::close(out[0]);
    ::close(out[1]);
    return Err(error);
  }

  SpawnSetup setup;
  // The child starts with default signal handling and nothing blocked, whatever this
  // process set up for itself (an ignored SIGPIPE would otherwise carry over).
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&setup.attributes, &all);
  posix_spawnattr_setsigmask(&setup.attributes, &none);
  // A process group of its own (its pid names it), so end_group reaches what it starts.
  posix_spawnattr_setpgroup(&setup.attributes, 0);
  posix_spawnattr_setflags(&setup.attributes,
                           POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
  posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&setup.actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&setup.actions, err[1], 2);
  if (working_dir) posix_spawn_file_actions_addchdir_np(&setup.actions, working_dir->c_str());

  std::vector<char*> argv;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  const int error = ::posix_spawnp(&pid, program.c_str(), &setup.actions, &setup.attributes,
                                   argv.data(), environ);
  ::close(out[1]);
  ::close(err[1]);
  if (error != 0) {
    ::close(out[0]);
    ::close(err[0]);
    return Err(error);
  }
  ::fcntl(out[0], F_SETFL, O_NONBLOCK);
  ::fcntl(err[0], F_SETFL, O_NONBLOCK);
  return ChildProcess(pid, open_pidfd(pid), out[0], err[0]);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(other.pid_),
      pidfd_(other.pidfd_),
      out_fd_(other.out_fd_),
      err_fd_(other.err_fd_),
      reaped_(other.reaped_) {
  other.pid_ = -1;
  other.pidfd_ = other.out_fd_ = other.err_fd_ = -1;
  other.reaped_ = true;
}

ChildProcess::~ChildProcess() {
  if (pid_ < 0) return;
  if (reaped_) {
    close_fd(pidfd_);
    if (out_fd_ < 0 && err_fd_ < 0) return;
    // Exited, but something it started still holds the pipes: let the reaper drain them.
  }
  Reaper::instance().adopt(pid_, reaped_, pidfd_, out_fd_, err_fd_);
}

ChildProcess::WaitResult ChildProcess::wait_until(
    std::chrono::steady_clock::time_point deadline,
    const std::function<void(std::string_view)>& on_stdout,
    const std::function<void(std::string_view)>& on_stderr) {
  char buffer[kReadChunk];
  int status = 0;
  for (;;) {
    if (!reaped_) {
      const pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        reaped_ = true;
        close_fd(pidfd_);
      } else if (done < 0 && errno != EINTR) {
        return {WaitEnd::Failed, 0, errno};
      }
    }
    if (reaped_ && out_fd_ < 0 && err_fd_ < 0) return {WaitEnd::Exited, exit_code(status), 0};

    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return {WaitEnd::TimedOut, 0, 0};
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    if (!reaped_ && pidfd_ < 0) wait = std::min<long long>(wait, kExitPollMillis);

    pollfd fds[3];
    nfds_t count = 0;
    if (out_fd_ >= 0) fds[count++] = {out_fd_, POLLIN, 0};
    if (err_fd_ >= 0) fds[count++] = {err_fd_, POLLIN, 0};
    if (!reaped_ && pidfd_ >= 0) fds[count++] = {pidfd_, POLLIN, 0};
    const int ready = ::poll(fds, count, static_cast<int>(wait));
    if (ready < 0) {
      if (errno == EINTR) continue;
      return {WaitEnd::Failed, 0, errno};
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == out_fd_ && !drain(out_fd_, buffer, &on_stdout)) close_fd(out_fd_);
      if (fds[i].fd == err_fd_ && !drain(err_fd_, buffer, &on_stderr)) close_fd(err_fd_);
    }
  }
}

void ChildProcess::end_group(std::chrono::milliseconds grace) {
  if (pid_ < 0) return;
  // The child is not reaped before SIGKILL goes out: while it is unreaped (at most a
  // zombie) its pid, which names the group, cannot be handed to another process.
  ::kill(-pid_, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + grace;
  char buffer[kReadChunk];
  bool exited = reaped_;
  for (;;) {
    if (!exited) {
      siginfo_t info{};
      exited = ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == pid_;
    }
    if (exited && out_fd_ < 0 && err_fd_ < 0) break;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) break;
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
    if (!exited && pidfd_ < 0) wait = std::min<long long>(wait, kExitPollMillis);

    pollfd fds[3];
    nfds_t count = 0;
    if (out_fd_ >= 0) fds[count++] = {out_fd_, POLLIN, 0};
    if (err_fd_ >= 0) fds[count++] = {err_fd_, POLLIN, 0};
    if (!exited && pidfd_ >= 0) fds[count++] = {pidfd_, POLLIN, 0};
    if (::poll(fds, count, static_cast<int>(wait)) < 0 && errno != EINTR) break;
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == out_fd_ && !drain(out_fd_, buffer, nullptr)) close_fd(out_fd_);
      if (fds[i].fd == err_fd_ && !drain(err_fd_, buffer, nullptr)) close_fd(err_fd_);
    }
  }
  // Whatever is left of the group, including what ignored SIGTERM or let go of the pipes.
  ::kill(-pid_, SIGKILL);
}

}  // namespace tandri
