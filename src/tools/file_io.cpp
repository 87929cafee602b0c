#include "tools/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

#include "tools/tool_paths.h"

namespace tandri {
namespace {

// A file descriptor closed on scope exit.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes now and reports the error of close, which can be the first sign of a failed write.
  int close_checked() {
    int result = ::close(fd_);
    fd_ = -1;
    return result;
  }

 private:
  int fd_;
};

Status<std::string> write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    ssize_t written = ::write(fd, content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return Err(os_error_text(errno));
    }
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  return Unit{};
}

Status<std::string> write_in_place(const std::filesystem::path& path, std::string_view content) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (fd.get() < 0) return Err(os_error_text(errno));
  if (auto written = write_all(fd.get(), content); !written) return written;
  if (fd.close_checked() != 0) return Err(os_error_text(errno));
  return Unit{};
}

// Creates a new file next to `target` with a random name; the umask applies to its mode.
// Error: the OS error number.
Result<std::pair<int, std::filesystem::path>, int> create_temp_beside(
    const std::filesystem::path& target) {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  const auto folder = target.parent_path();
  const std::string stem = "." + target.filename().string() + ".tandri-";
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[17];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
    auto temp = folder / (stem + suffix);
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return std::pair{fd, temp};
    if (errno != EEXIST) return Err(errno);
  }
  return Err(EEXIST);
}

}  // namespace

Result<std::string, std::string> read_file_bytes(const std::filesystem::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return Err(os_error_text(errno));
  struct stat info {};
  std::string content;
  if (::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    content.reserve(static_cast<std::size_t>(info.st_size));
  }
  char buffer[65536];
  for (;;) {
    ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return Err(os_error_text(errno));
    }
    if (got == 0) break;
    content.append(buffer, static_cast<std::size_t>(got));
  }
  return content;
}

Status<std::string> write_file_atomically(const std::filesystem::path& path,
                                          std::string_view content) {
  std::filesystem::path target = path;
  struct stat link_info {};
  if (::lstat(path.c_str(), &link_info) == 0 && S_ISLNK(link_info.st_mode)) {
    std::error_code ec;
    auto resolved = std::filesystem::canonical(path, ec);
    if (ec) return write_in_place(path, content);  // a dangling link: create its target
    target = resolved;
  }

  struct stat info {};
  const bool exists = ::stat(target.c_str(), &info) == 0;
  if (exists && (!S_ISREG(info.st_mode) || info.st_nlink > 1)) {
    return write_in_place(target, content);
  }

  auto temp = create_temp_beside(target);
  if (!temp) {
    // A folder we may not add names to can still hold a file we may write.
    if (exists && temp.error() == EACCES) return write_in_place(target, content);
    return Err(os_error_text(temp.error()));
  }
  Fd fd(temp->first);
  const auto& temp_path = temp->second;
  auto fail = [&](int error_number) -> Status<std::string> {
    ::unlink(temp_path.c_str());
    return Err(os_error_text(error_number));
  };

  if (exists) {
    // Keeps the owner when we may (running as root on someone else's file); not an error
    // otherwise. The mode comes after, as a change of owner clears set-id bits.
    if (info.st_uid != ::geteuid() || info.st_gid != ::getegid()) {
      [[maybe_unused]] int ignored = ::fchown(fd.get(), info.st_uid, info.st_gid);
    }
    if (::fchmod(fd.get(), info.st_mode & 07777) != 0) return fail(errno);
  }
  if (auto written = write_all(fd.get(), content); !written) {
    ::unlink(temp_path.c_str());
    return written;
  }
  if (::fsync(fd.get()) != 0) return fail(errno);
  if (fd.close_checked() != 0) return fail(errno);
  if (::rename(temp_path.c_str(), target.c_str()) != 0) return fail(errno);
  return Unit{};
}

}  // namespace tandri
