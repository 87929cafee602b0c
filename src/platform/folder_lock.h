#pragma once

#include <filesystem>
#include <string>

#include "platform/result.h"

namespace tandri {

// The lock every running copy of the app holds on its data folder, through a lock file in
// it, for as long as it runs. A copy that gets the lock while no other copy holds it is
// alone: it may clean up after copies that ended without doing so themselves (the kernel
// lets go of a killed process's lock). Whoever is alone then shares the lock, so later
// copies run beside it.
class FolderLock {
 public:
  // Opens (creating when missing, mode 0600) `folder`/`file_name` and takes the lock: alone
  // when nobody else holds it, else shared once a copy that is alone has shared. Error: the
  // OS error text.
  static Result<FolderLock, std::string> acquire(const std::filesystem::path& folder,
                                                 const std::string& file_name);

  FolderLock(FolderLock&& other) noexcept : fd_(other.fd_), alone_(other.alone_) { other.fd_ = -1; }
  FolderLock& operator=(FolderLock&&) = delete;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock();

  // True while this copy holds the lock alone: no other copy ran when it was taken.
  bool alone() const { return alone_; }
  // Lets other copies take the lock beside this one. Error: the OS error text.
  Status<std::string> share();

 private:
  FolderLock(int fd, bool alone) : fd_(fd), alone_(alone) {}

  int fd_;
  bool alone_;
};

}  // namespace tandri
