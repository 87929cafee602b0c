#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/utf8.h"

namespace tandri {

// The longest line a text file may hold to be searched, and the most read of a file on a
// virtual file system (/proc, /sys), whose reported size means little. Far above any line
// of ordinary text; minified bundles and data dumps can pass it.
inline constexpr std::size_t kTextPieceBytes = std::size_t{32} << 20;

// Memory for reading files, kept by one thread across many files. It comes in huge pages
// where the system offers them, so filling a large buffer for the first time costs a few
// page faults rather than thousands.
class ReadBuffer {
 public:
  ReadBuffer() = default;
  ReadBuffer(const ReadBuffer&) = delete;
  ReadBuffer& operator=(const ReadBuffer&) = delete;
  ~ReadBuffer();

  char* data() const { return data_; }
  std::size_t capacity() const { return capacity_; }
  // Grows the buffer to at least `wanted` bytes, keeping its first `used` bytes.
  bool reserve(std::size_t wanted, std::size_t used);

 private:
  char* data_ = nullptr;
  std::size_t capacity_ = 0;
};

// A stretch of a text file made of whole lines.
struct TextWindow {
  std::string_view text;  // begins at a line's start; ends after a "\n" or at the file's end
  std::uint64_t offset;   // where the text begins in the file
  bool file_end;          // the text ends at the end of the file

  bool file_start() const { return offset == 0; }
  std::uint64_t end_offset() const { return offset + text.size(); }
};

// Reads a regular file that is UTF-8 text as a series of windows of whole lines, so that a
// file of any size is searched in bounded memory: a window holds what the reader was told
// to keep of the one before, then the lines that follow. A file that fits in one piece is
// one window. The file ends at the size it had when it was opened, so a log still being
// written does not keep a search going; files on virtual file systems are read whole, and
// skipped past one piece.
//
// A file read in pieces can also be read from any line on (seek), and up to any line
// (stop_at): a search can skip stretches it knows to hold nothing for it.
class TextFileReader {
 public:
  enum class Outcome {
    kReading,      // more windows may come (none past the stop until it moves)
    kEnd,          // the last window has been given
    kSkipped,      // cannot be read, not a regular file, not UTF-8, or a virtual file too long
    kLineTooLong,  // a line is longer than a piece: the file was read no further
  };

  // Opens `path` without blocking, so that a FIFO put in a file's place does not hang the
  // reader. `piece_bytes` is the longest line it takes.
  TextFileReader(ReadBuffer& buffer, const std::string& path,
                 std::size_t piece_bytes = kTextPieceBytes);
  // A reader of its own (for another thread) of the file `other` has open.
  TextFileReader(ReadBuffer& buffer, const TextFileReader& other);
  TextFileReader(const TextFileReader&) = delete;
  TextFileReader& operator=(const TextFileReader&) = delete;
  ~TextFileReader();

  // The next window: the text of the one before from `keep` on (0 for the first window),
  // then the lines that follow. Nothing once the file is done, or at the stop: see
  // outcome(). Bytes that are not UTF-8 anywhere in what is read end the file as skipped.
  std::optional<TextWindow> next(std::size_t keep);
  Outcome outcome() const { return outcome_; }
  std::size_t piece_bytes() const { return piece_; }

  // Whether the file is read in more than one window: a file on a disk longer than a piece.
  bool in_pieces() const { return outcome_ == Outcome::kReading && !whole_; }
  // The size the file had when it was opened.
  std::uint64_t size() const { return file_size_; }

  // For files read in pieces. Drops what is held; the next window begins at the line start
  // `offset` and holds at least the lines up to `through`, a later line start. The stop
  // goes back to the end of the file.
  void seek(std::uint64_t offset, std::uint64_t through);
  // No window goes past the line start `offset` (the file's size unless told otherwise).
  void stop_at(std::uint64_t offset) { stop_ = offset; }
  // The start of the line `lines` lines before the line start `offset`, or of the file;
  // but no line that begins more than `max_bytes` before `offset`. Reads backwards from it.
  std::uint64_t lines_back(std::uint64_t offset, std::uint64_t lines, std::uint64_t max_bytes);
  // The first line start at or after `offset`, if one comes within a piece (the end of the
  // file counts). Reads forwards from it.
  std::optional<std::uint64_t> line_start_from(std::uint64_t offset);

 private:
  // Reads until the buffer holds `target` bytes, the file ends or the stop is reached.
  // False when reading fails or the bytes are not UTF-8.
  bool fill(std::size_t target);
  std::uint64_t read_offset() const { return offset_ + size_; }
  bool can_read() const { return !at_end_ && (virtual_ || read_offset() < stop_); }
  std::optional<TextWindow> fail(Outcome outcome);

  ReadBuffer& buffer_;
  const std::size_t piece_;
  int fd_ = -1;
  bool whole_ = false;    // read as one window: it fits in a piece, or is a virtual file
  bool virtual_ = false;  // its end is where reading ends, not its reported size
  std::uint64_t file_size_ = 0;
  std::uint64_t stop_ = 0;
  std::uint64_t offset_ = 0;  // the file offset of the buffer's first byte
  std::size_t size_ = 0;      // bytes held in the buffer
  std::size_t complete_ = 0;  // the end of the last window given
  bool at_end_ = false;       // everything there is to read has been read
  Utf8StreamValidator utf8_;
  Outcome outcome_ = Outcome::kReading;
};

}  // namespace tandri
