#include "tools/read_buffer.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tandri {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Files are read and checked in pieces this large, so one that turns out not to be text is
// given up after its first piece or so.
constexpr std::size_t kReadPiece = std::size_t{256} << 10;
// A file larger than a piece is searched a MiB at a time: the text is still in the
// processor's cache when it is searched, and the buffer stays small.
constexpr std::size_t kRoundBytes = std::size_t{1} << 20;

std::size_t round_up(std::size_t size) {
  return (size + kHugePage - 1) / kHugePage * kHugePage;
}

// Whether the open file lives on a file system the kernel makes up as it is read, whose
// files' sizes mean little (/proc/kcore reports about 128 TiB).
bool on_virtual_file_system(int fd) {
  struct statfs info {};
  if (::fstatfs(fd, &info) != 0) return true;
  switch (static_cast<unsigned long>(info.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case BPF_FS_MAGIC:
    case PSTOREFS_MAGIC:
    case EFIVARFS_MAGIC:
    case BINFMTFS_MAGIC:
    case SELINUX_MAGIC:
    case SMACK_MAGIC:
    case NSFS_MAGIC:
      return true;
    default:
      return false;
  }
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

TextFileReader::TextFileReader(ReadBuffer& buffer, const std::string& path,
                               std::size_t piece_bytes)
    : buffer_(buffer), piece_(std::max<std::size_t>(piece_bytes, 1)) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  struct stat info {};
  if (fd_ < 0 || ::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
    outcome_ = Outcome::kSkipped;
    return;
  }
  file_size_ = static_cast<std::uint64_t>(info.st_size);
  // Only sizes that are no guide (none, or more than a piece) need the file system asked:
  // a virtual file that reports a usable size holds no more than it says.
  virtual_ = (file_size_ == 0 || file_size_ > piece_) && on_virtual_file_system(fd_);
  if (virtual_ && file_size_ > piece_) outcome_ = Outcome::kSkipped;
  whole_ = virtual_ || file_size_ <= piece_;
  stop_ = file_size_;
  at_end_ = !virtual_ && file_size_ == 0;
}

TextFileReader::TextFileReader(ReadBuffer& buffer, const TextFileReader& other)
    : buffer_(buffer),
      piece_(other.piece_),
      fd_(other.fd_ >= 0 ? ::fcntl(other.fd_, F_DUPFD_CLOEXEC, 0) : -1),
      whole_(other.whole_),
      virtual_(other.virtual_),
      file_size_(other.file_size_),
      stop_(other.file_size_),
      at_end_(!virtual_ && file_size_ == 0) {
  if (fd_ < 0) outcome_ = Outcome::kSkipped;
}

TextFileReader::~TextFileReader() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<TextWindow> TextFileReader::fail(Outcome outcome) {
  outcome_ = outcome;
  return std::nullopt;
}

bool TextFileReader::fill(std::size_t target) {
  // A file of known length gets its room at once; a virtual one grows as it is read.
  const std::uint64_t expected = virtual_ ? file_size_ + 1 : stop_ - read_offset();
  if (!buffer_.reserve(std::min<std::uint64_t>(target, size_ + expected), size_)) return false;
  while (size_ < target && can_read()) {
    if (size_ == buffer_.capacity() &&
        !buffer_.reserve(std::min(target, buffer_.capacity() * 2), size_)) {
      return false;
    }
    std::size_t wanted = std::min({buffer_.capacity() - size_, target - size_, kReadPiece});
    char* into = buffer_.data() + size_;
    ssize_t got;
    if (virtual_) {
      got = ::read(fd_, into, wanted);
    } else {
      wanted = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, stop_ - read_offset()));
      got = ::pread(fd_, into, wanted, static_cast<off_t>(read_offset()));
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) {
      at_end_ = true;  // a file that shrank ends early
      break;
    }
    const auto count = static_cast<std::size_t>(got);
    if (!utf8_.feed(std::string_view(into, count))) return false;
    size_ += count;
    if (!virtual_ && read_offset() == file_size_) at_end_ = true;
  }
  return true;
}

std::optional<TextWindow> TextFileReader::next(std::size_t keep) {
  if (outcome_ != Outcome::kReading) return std::nullopt;
  keep = std::min(keep, complete_);
  char* data = buffer_.data();
  if (keep > 0) std::memmove(data, data + keep, size_ - keep);
  size_ -= keep;
  complete_ -= keep;
  offset_ += keep;
  if (complete_ == size_ && !can_read()) {
    if (at_end_) outcome_ = Outcome::kEnd;
    return std::nullopt;
  }

  // The line that the last window left unfinished starts at `line`. Read a round of text,
  // and on while that line finds no end within a piece. A round is at least as long as what
  // was kept, so that keeping costs no more than reading.
  const std::size_t line = complete_;
  std::size_t target = whole_ ? piece_ + 1
                              : std::min(size_ + std::max(std::min(piece_, kRoundBytes), line),
                                         line + piece_ + 1);
  for (;;) {
    if (!fill(target)) return fail(Outcome::kSkipped);
    data = buffer_.data();
    const std::size_t unfinished = size_ - line;
    if (whole_) {
      if (size_ > piece_) return fail(Outcome::kSkipped);  // a virtual file that goes on
      break;
    }
    if (std::memchr(data + line, '\n', std::min(unfinished, piece_ + 1)) == nullptr) {
      if (unfinished > piece_) return fail(Outcome::kLineTooLong);
      if (can_read()) {
        target = line + piece_ + 1;
        continue;
      }
    }
    break;
  }

  if (at_end_) {
    if (!utf8_.finish()) return fail(Outcome::kSkipped);
    complete_ = size_;
  } else {
    // Lines after the first new "\n" lie within what this round read, so within a piece.
    // At the stop, the text ends with one: the stop is a line start.
    const void* last = ::memrchr(data + line, '\n', size_ - line);
    if (last == nullptr) return fail(Outcome::kSkipped);  // a stop inside a line
    complete_ = static_cast<std::size_t>(static_cast<const char*>(last) - data) + 1;
  }
  return TextWindow{std::string_view(data, complete_), offset_, at_end_};
}

void TextFileReader::seek(std::uint64_t offset, std::uint64_t through) {
  if (fd_ < 0 || whole_) return;
  outcome_ = Outcome::kReading;
  offset_ = offset;
  size_ = 0;
  complete_ = 0;
  at_end_ = offset == file_size_;
  utf8_ = Utf8StreamValidator();  // a line start begins a character
  // The lines up to `through` are held as if kept from a window before.
  stop_ = std::clamp(through, offset, file_size_);
  if (!fill(static_cast<std::size_t>(stop_ - offset))) outcome_ = Outcome::kSkipped;
  stop_ = file_size_;
  complete_ = size_;
}

std::uint64_t TextFileReader::lines_back(std::uint64_t offset, std::uint64_t lines,
                                         std::uint64_t max_bytes) {
  if (offset == 0 || max_bytes == 0) return offset;
  const std::uint64_t floor = offset > max_bytes ? offset - max_bytes : 0;
  char chunk[64 << 10];
  std::uint64_t start = offset;    // the start of the earliest line taken
  std::uint64_t end = offset - 1;  // searched back from here, the "\n" ending the line before
  std::uint64_t found = 0;
  while (found < lines && end > floor) {
    const std::uint64_t from = std::max(floor, end > sizeof chunk ? end - sizeof chunk : 0);
    const auto size = static_cast<std::size_t>(end - from);
    if (::pread(fd_, chunk, size, static_cast<off_t>(from)) != static_cast<ssize_t>(size)) {
      return start;
    }
    // Each "\n" found, back to front, ends the line before the one taken last.
    for (std::size_t at = size; found < lines;) {
      const void* newline = ::memrchr(chunk, '\n', at);
      if (newline == nullptr) break;
      at = static_cast<std::size_t>(static_cast<const char*>(newline) - chunk);
      start = from + at + 1;
      ++found;
    }
    end = from;
  }
  // Back at the file's start with lines still wanted: its first line is one of them.
  return found < lines && end == 0 ? 0 : start;
}

std::optional<std::uint64_t> TextFileReader::line_start_from(std::uint64_t offset) {
  if (offset == 0) return 0;
  char chunk[64 << 10];
  std::uint64_t at = offset - 1;  // the line starts after the first "\n" from here
  while (at < file_size_) {
    if (at - (offset - 1) > piece_) return std::nullopt;
    const ssize_t got = ::pread(fd_, chunk, sizeof chunk, static_cast<off_t>(at));
    if (got <= 0) return std::nullopt;
    if (const void* newline = std::memchr(chunk, '\n', static_cast<std::size_t>(got))) {
      return at + static_cast<std::size_t>(static_cast<const char*>(newline) - chunk) + 1;
    }
    at += static_cast<std::uint64_t>(got);
  }
  return file_size_;
}

}  // namespace tandri
