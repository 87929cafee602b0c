#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/utf8.h"

namespace tandri {

// Splits a byte stream into lines of UTF-8 text, whatever the pieces it arrives in: a line
// or a character may be split between pieces, and lines end in LF, CR or CRLF (a CRLF split
// between two pieces counts once).
class LineReader {
 public:
  // Feeds one piece; calls `on_line(std::string_view line)` for every line it completes,
  // without the line ending. `on_line` returns false to stop; feed then returns false and
  // the rest of the piece is dropped.
  template <class OnLine>
  bool feed(std::string_view bytes, OnLine&& on_line) {
    std::size_t scan = buffer_.size();
    decoder_.decode(bytes, buffer_);
    std::size_t start = 0;
    if (skip_lf_ && !buffer_.empty()) {  // the last piece ended in CR: the buffer was empty
      skip_lf_ = false;
      if (buffer_[0] == '\n') start = scan = 1;
    }
    for (std::size_t i = scan; i < buffer_.size(); ++i) {
      const char c = buffer_[i];
      if (c != '\n' && c != '\r') continue;
      const bool keep_going = on_line(std::string_view(buffer_).substr(start, i - start));
      if (c == '\r') {
        if (i + 1 == buffer_.size()) {
          skip_lf_ = true;
        } else if (buffer_[i + 1] == '\n') {
          ++i;
        }
      }
      start = i + 1;
      if (!keep_going) {
        buffer_.clear();
        skip_lf_ = false;
        return false;
      }
    }
    buffer_.erase(0, start);
    return true;
  }

  // True while a line without its ending is held back.
  bool has_partial_line() const { return !buffer_.empty(); }

 private:
  Utf8StreamDecoder decoder_;
  std::string buffer_;
  bool skip_lf_ = false;  // the last piece ended in CR
};

// The payload of a line that starts with "data: ", for streams read line by line rather than
// as events; none for any other line.
std::optional<std::string_view> data_line_payload(std::string_view line);

struct SseEvent {
  std::string event;  // the "event:" field; empty for the default type
  std::string data;   // the "data:" lines joined by "\n"
  std::string id;
};

// Reads a server-sent-event stream: "field: value" lines, events ended by a blank line,
// comments (":") and unknown fields skipped, several data lines joined by "\n".
class SseReader {
 public:
  // Feeds one piece; calls `on_event(const SseEvent&)` for every event it completes.
  // `on_event` returns false to stop; feed then returns false.
  template <class OnEvent>
  bool feed(std::string_view bytes, OnEvent&& on_event) {
    return lines_.feed(bytes, [&](std::string_view line) {
      if (!line.empty()) {
        take_line(line);
        return true;
      }
      return dispatch(on_event);
    });
  }

  // The body ended. An event whose lines all arrived but whose blank line did not is still
  // delivered; a line without its ending is dropped. Returns what `on_event` returned.
  template <class OnEvent>
  bool finish(OnEvent&& on_event) {
    return dispatch(on_event);
  }

 private:
  void take_line(std::string_view line);

  template <class OnEvent>
  bool dispatch(OnEvent& on_event) {
    if (!has_data_) {
      event_.event.clear();
      return true;
    }
    has_data_ = false;
    const bool keep_going = on_event(static_cast<const SseEvent&>(event_));
    event_.event.clear();
    event_.data.clear();
    return keep_going;
  }

  LineReader lines_;
  SseEvent event_;
  bool has_data_ = false;
};

}  // namespace tandri
