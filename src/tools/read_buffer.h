#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tandri {

// A growing buffer for reading whole files, kept by one thread across many files. Its
// memory comes in huge pages where the system offers them, so filling a large buffer for
// the first time costs a few page faults rather than thousands.
class ReadBuffer {
 public:
  ReadBuffer() = default;
  ReadBuffer(const ReadBuffer&) = delete;
  ReadBuffer& operator=(const ReadBuffer&) = delete;
  ~ReadBuffer();

  // The whole content of a regular file, valid until the next call; nothing when it cannot
  // be opened or read, or is not a regular file (it is opened without blocking, so a FIFO
  // put in a file's place does not hang the reader).
  std::optional<std::string_view> read_file(const std::string& path);

 private:
  // Grows the buffer to at least `wanted` bytes, keeping its first `used` bytes.
  bool reserve(std::size_t wanted, std::size_t used);

  char* data_ = nullptr;
  std::size_t capacity_ = 0;
};

}  // namespace tandri
