#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "platform/utf8.h"
#include "tools/builtin_tools.h"
#include "tools/tool_input.h"
#include "tools/tool_paths.h"
#include "tools/tool_schema.h"

namespace tandri {
namespace {

constexpr std::uint64_t kAllLines = std::numeric_limits<std::uint64_t>::max();
constexpr std::size_t kReadPiece = 256 * 1024;
constexpr std::string_view kNotUtf8 = "Failed to read file: stream did not contain valid UTF-8";

std::string too_large_message() {
  return fmt::format(
      "File content too large to return at once: the requested lines exceed {} MiB. Read the "
      "file in parts with offset (the first line to read) and limit (the number of lines).",
      kMaxToolAnswerBytes >> 20);
}

// Formats the lines [first, end) of a text that arrives piece by piece as "{:>6}\t{}" rows
// joined by "\n". Lines end at "\n", a "\r" right before it is dropped, and a last line
// without an ending still counts.
class NumberedLines {
 public:
  NumberedLines(std::uint64_t first, std::uint64_t end) : first_(first), end_(end) {}

  // False once the text kept would exceed kMaxToolAnswerBytes.
  bool feed(std::string_view piece) {
    while (!piece.empty() && !done()) {
      const std::size_t newline = piece.find('\n');
      const std::string_view text = piece.substr(0, newline);
      if (!text.empty()) {
        open_line();
        if (wanted()) {
          if (held_cr_) out_ += '\r';
          out_.append(text.substr(0, text.back() == '\r' ? text.size() - 1 : text.size()));
        }
        held_cr_ = text.back() == '\r';
      }
      if (newline == std::string_view::npos) break;
      open_line();  // an empty line is a line too
      held_cr_ = false;
      line_open_ = false;
      ++line_;
      piece.remove_prefix(newline + 1);
      if (out_.size() > kMaxToolAnswerBytes) return false;
    }
    return out_.size() <= kMaxToolAnswerBytes;
  }

  // The text has ended: a "\r" at its very end is part of the last line.
  bool finish() {
    if (line_open_ && held_cr_ && wanted()) out_ += '\r';
    return out_.size() <= kMaxToolAnswerBytes;
  }

  // Every wanted line has been formatted; the rest of the text need not be looked at.
  bool done() const { return line_ >= end_; }
  std::string take() { return std::move(out_); }

 private:
  bool wanted() const { return line_ >= first_ && line_ < end_; }

  void open_line() {
    if (line_open_) return;
    line_open_ = true;
    if (!wanted()) return;
    if (line_ > first_) out_ += '\n';
    fmt::format_to(std::back_inserter(out_), "{:>6}\t", line_ + 1);
  }

  const std::uint64_t first_;
  const std::uint64_t end_;
  std::uint64_t line_ = 0;  // index of the current line
  bool line_open_ = false;  // the current line has begun
  bool held_cr_ = false;    // the last byte seen was a "\r" that may end the line
  std::string out_;
};

}  // namespace

ToolDefinition read_file_definition() {
  return {"read_file",
          "Read the contents of a file at the specified path. Use this to understand existing "
          "code before making changes.",
          object_schema(
              {
                  {"path", "string",
                   "The path to the file to read (relative to project root or absolute)"},
                  {"offset", "integer", "Line number to start reading from (1-indexed, optional)"},
                  {"limit", "integer", "Maximum number of lines to read (optional)"},
              },
              {"path"})};
}

ToolResult execute_read_file(const json& input, const ProjectPath& project_path) {
  const std::string* path = text_param(input, "path");
  if (path == nullptr) return Err(std::string("Missing 'path' parameter"));
  const std::uint64_t offset = count_param(input, "offset").value_or(0);
  const std::optional<std::uint64_t> limit = count_param(input, "limit");
  const std::uint64_t start = offset > 0 ? offset - 1 : 0;
  const std::uint64_t end = limit && *limit <= kAllLines - start ? start + *limit : kAllLines;

  auto expanded = expand_home_path(*path);
  if (!expanded) return Err(std::move(expanded.error()));
  auto resolved = resolve_tool_path(*expanded, project_path);
  if (!resolved) return Err(std::move(resolved.error()));

  struct stat info {};
  if (!file_status(*resolved, info)) return Err("File not found: " + *path);
  if (!S_ISREG(info.st_mode)) return Err("Path is not a file: " + *path);

  // The file is read piece by piece: only the lines asked for are kept, already formatted.
  const int fd = ::open(resolved->c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return Err("Failed to read file: " + os_error_text(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};

  NumberedLines lines(start, end);
  Utf8StreamValidator utf8;
  std::vector<char> buffer(kReadPiece);
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Err("Failed to read file: " + os_error_text(errno));
    if (got == 0) break;
    const std::string_view piece(buffer.data(), static_cast<std::size_t>(got));
    // The whole file must be text, also past the lines asked for.
    if (!utf8.feed(piece)) return Err(std::string(kNotUtf8));
    if (!lines.done() && !lines.feed(piece)) return Err(too_large_message());
  }
  if (!utf8.finish()) return Err(std::string(kNotUtf8));
  if (!lines.finish()) return Err(too_large_message());
  return lines.take();
}

}  // namespace tandri
