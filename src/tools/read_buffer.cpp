#include "tools/read_buffer.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tandri {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::size_t round_up(std::size_t size) {
  return (size + kHugePage - 1) / kHugePage * kHugePage;
}

}  // namespace

ReadBuffer::~ReadBuffer() {
  if (data_ != nullptr) ::munmap(data_, capacity_);
}

bool ReadBuffer::reserve(std::size_t wanted, std::size_t used) {
  if (wanted <= capacity_) return true;
  const std::size_t size = round_up(wanted);
  void* memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return false;
  ::madvise(memory, size, MADV_HUGEPAGE);  // a hint; fine to be refused
  if (used > 0) std::memcpy(memory, data_, used);
  if (data_ != nullptr) ::munmap(data_, capacity_);
  data_ = static_cast<char*>(memory);
  capacity_ = size;
  return true;
}

std::optional<std::string_view> ReadBuffer::read_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  const auto expected = ok ? static_cast<std::size_t>(info.st_size) : 0;
  std::size_t size = 0;
  // One byte more than the file should hold: a read that falls short of it ends the file,
  // which saves asking again just to be told so.
  ok = ok && reserve(expected + 1, 0);
  while (ok) {
    if (size == capacity_ && !reserve(capacity_ * 2, size)) {
      ok = false;
      break;
    }
    const std::size_t wanted = capacity_ - size;
    const ssize_t got = ::read(fd, data_ + size, wanted);
    if (got < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    size += static_cast<std::size_t>(got);
    if (got == 0 || (static_cast<std::size_t>(got) < wanted && size == expected)) break;
  }
  ::close(fd);
  if (!ok) return std::nullopt;
  return std::string_view(data_, size);
}

}  // namespace tandri
