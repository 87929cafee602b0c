#include "platform/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tandri {
namespace {

// flock() waiting out signals.
int lock_file(int fd, int operation) {
  int rc;
  do {
    rc = ::flock(fd, operation);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

}  // namespace

Result<FolderLock, std::string> FolderLock::acquire(const std::filesystem::path& folder,
                                                    const std::string& file_name) {
  const std::filesystem::path file = folder / file_name;
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0) return Err(std::string(std::strerror(errno)));
  if (lock_file(fd, LOCK_EX | LOCK_NB) == 0) return FolderLock(fd, true);
  // Another copy runs; a shared lock waits only while a copy that is alone still is.
  if (errno == EWOULDBLOCK && lock_file(fd, LOCK_SH) == 0) return FolderLock(fd, false);
  const int error = errno;
  ::close(fd);
  return Err(std::string(std::strerror(error)));
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);  // closing the last descriptor lets go of the lock
}

Status<std::string> FolderLock::share() {
  if (!alone_) return Unit{};
  if (lock_file(fd_, LOCK_SH) != 0) return Err(std::string(std::strerror(errno)));
  alone_ = false;
  return Unit{};
}

}  // namespace tandri
