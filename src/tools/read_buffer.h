#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tandri {

// The largest file ReadBuffer reads: above any ordinary source file (the largest in the
// Linux sources is 23 MiB), and small enough that a search reading one file on each of its
// eight threads stays within a few hundred MiB.
inline constexpr std::size_t kMaxBufferedFileBytes = std::size_t{32} << 20;

// A growing buffer for reading whole text files, kept by one thread across many files. Its
// memory comes in huge pages where the system offers them, so filling a large buffer for
// the first time costs a few page faults rather than thousands.
class ReadBuffer {
 public:
  ReadBuffer() = default;
  ReadBuffer(const ReadBuffer&) = delete;
  ReadBuffer& operator=(const ReadBuffer&) = delete;
  ~ReadBuffer();

  // The whole content of a regular file that is valid UTF-8, valid until the next call.
  // Nothing when it cannot be opened or read, is not a regular file (it is opened without
  // blocking, so a FIFO put in a file's place does not hang the reader), is longer than
  // kMaxBufferedFileBytes or is not valid UTF-8. It is read piece by piece and given up at the
  // first piece past the limit or holding bytes that are not UTF-8, so a file that never
  // ends (some in /proc report size 0) costs no more than the limit.
  std::optional<std::string_view> read_file(const std::string& path);

 private:
  // read_file on the file open as `fd`.
  std::optional<std::string_view> read_text(int fd);
  // Grows the buffer to at least `wanted` bytes, keeping its first `used` bytes.
  bool reserve(std::size_t wanted, std::size_t used);

  char* data_ = nullptr;
  std::size_t capacity_ = 0;
};

}  // namespace tandri
