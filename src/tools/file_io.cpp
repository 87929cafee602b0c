#include "tools/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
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

// Writes `content` over the open file from its start; the old content goes.
Status<std::string> overwrite(Fd& fd, std::string_view content) {
  if (::ftruncate(fd.get(), 0) != 0) return Err(os_error_text(errno));
  if (auto written = write_all(fd.get(), content); !written) return written;
  if (fd.close_checked() != 0) return Err(os_error_text(errno));
  return Unit{};
}

// Opens (or creates) the file itself and writes through it. Also serves devices and FIFOs,
// on which the truncation of the open is a no-op where ftruncate would fail.
Status<std::string> write_in_place(const std::filesystem::path& path, std::string_view content) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666));
  if (fd.get() < 0) return Err(os_error_text(errno));
  if (auto written = write_all(fd.get(), content); !written) return written;
  if (fd.close_checked() != 0) return Err(os_error_text(errno));
  return Unit{};
}

// The name of a temporary file for `name`: hidden, marked as ours and random, and never
// longer than the longest name a folder holds whenever `name` itself fits.
std::string temp_name_for(std::string name, std::uint64_t random_part) {
  constexpr std::string_view kMarker = ".tandri-";
  constexpr std::size_t kRandomDigits = 16;
  constexpr std::size_t kRoom = NAME_MAX - 1 - kMarker.size() - kRandomDigits;
  if (name.size() > kRoom) {
    std::size_t cut = kRoom;
    // Cut on a character boundary, so the name still reads as text.
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  char digits[kRandomDigits + 1];
  std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(random_part));
  return "." + name + std::string(kMarker) + digits;
}

// Creates a new file next to `target` with a random name; the umask applies to its mode.
// Error: the OS error number.
Result<std::pair<int, std::filesystem::path>, int> create_temp_beside(
    const std::filesystem::path& target) {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  const auto folder = target.parent_path();
  const std::string name = target.filename().string();
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto temp = folder / temp_name_for(name, random());
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return std::pair{fd, temp};
    if (errno != EEXIST) return Err(errno);
  }
  return Err(EEXIST);
}

// Whether the new file can take the old one's owner: always when they already match, else
// only with the right to give files away (root).
bool takes_owner(int fd, const struct stat& old) {
  if (old.st_uid == ::geteuid() && old.st_gid == ::getegid()) return true;
  return ::fchown(fd, old.st_uid, old.st_gid) == 0;
}

// Fills the temporary file, gives it the old file's mode when there is one, and renames it
// over the target. The temporary file is removed on failure.
Status<std::string> replace_with_temp(Fd& fd, const std::filesystem::path& temp_path,
                                      const std::filesystem::path& target, std::string_view content,
                                      const struct stat* old) {
  auto fail = [&](int error_number) -> Status<std::string> {
    ::unlink(temp_path.c_str());
    return Err(os_error_text(error_number));
  };
  // The mode comes after the owner, as a change of owner clears set-id bits.
  if (old != nullptr && ::fchmod(fd.get(), old->st_mode & 07777) != 0) return fail(errno);
  if (auto written = write_all(fd.get(), content); !written) {
    ::unlink(temp_path.c_str());
    return written;
  }
  if (::fsync(fd.get()) != 0) return fail(errno);
  if (fd.close_checked() != 0) return fail(errno);
  if (::rename(temp_path.c_str(), target.c_str()) != 0) return fail(errno);
  return Unit{};
}

}  // namespace

Result<std::string, std::string> read_file_bytes(const std::filesystem::path& path) {
  if (holds_nul(path.native())) return Err(std::string(kNulInPathText));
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
  if (holds_nul(path.native())) return Err(std::string(kNulInPathText));
  std::filesystem::path target = path;
  struct stat link_info {};
  if (::lstat(path.c_str(), &link_info) == 0 && S_ISLNK(link_info.st_mode)) {
    std::error_code ec;
    auto resolved = std::filesystem::canonical(path, ec);
    if (ec) return write_in_place(path, content);  // a dangling link: create its target
    target = resolved;
  }

  struct stat info {};
  if (::stat(target.c_str(), &info) != 0) {
    // A new file. Where no temporary file can be made beside it, it is made directly.
    auto temp = create_temp_beside(target);
    if (!temp) return write_in_place(target, content);
    Fd temp_fd(temp->first);
    return replace_with_temp(temp_fd, temp->second, target, content, nullptr);
  }
  if (!S_ISREG(info.st_mode) || info.st_nlink > 1) return write_in_place(target, content);

  // The file must be writable itself: replacing it through its folder would get round its
  // own permissions (a read-only file, or one of another user's in a shared folder).
  Fd file(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
  if (file.get() < 0) return Err(os_error_text(errno));

  auto temp = create_temp_beside(target);
  // A folder we may not add names to can still hold a file we may write.
  if (!temp) return overwrite(file, content);
  Fd temp_fd(temp->first);
  if (!takes_owner(temp_fd.get(), info)) {
    // A rename would hand the file to us: write it where it is instead.
    temp_fd.close_checked();
    ::unlink(temp->second.c_str());
    return overwrite(file, content);
  }
  return replace_with_temp(temp_fd, temp->second, target, content, &info);
}

}  // namespace tandri
