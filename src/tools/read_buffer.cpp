#include "tools/read_buffer.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/utf8.h"

namespace tandri {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Files are read and checked in pieces this large, so one that turns out not to be text is
// given up after its first piece or so.
constexpr std::size_t kReadPiece = std::size_t{256} << 10;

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
  auto text = read_text(fd);
  ::close(fd);
  return text;
}

std::optional<std::string_view> ReadBuffer::read_text(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  const auto expected = static_cast<std::size_t>(info.st_size);
  if (expected > kMaxBufferedFileBytes) return std::nullopt;
  // One byte more than the file should hold: a read that falls short of it ends the file,
  // which saves asking again just to be told so.
  if (!reserve(expected + 1, 0)) return std::nullopt;
  Utf8StreamValidator utf8;
  std::size_t size = 0;
  for (;;) {
    if (size == capacity_ && !reserve(std::min(capacity_ * 2, kMaxBufferedFileBytes + 1), size)) {
      return std::nullopt;
    }
    const std::size_t wanted = std::min(capacity_ - size, kReadPiece);
    const ssize_t got = ::read(fd, data_ + size, wanted);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    if (!utf8.feed(std::string_view(data_ + size, static_cast<std::size_t>(got)))) {
      return std::nullopt;
    }
    size += static_cast<std::size_t>(got);
    if (size > kMaxBufferedFileBytes) return std::nullopt;
    if (static_cast<std::size_t>(got) < wanted && size == expected) break;
  }
  if (!utf8.finish()) return std::nullopt;
  return std::string_view(data_, size);
}

}  // namespace tandri
