#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/json_util.h"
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
    const auto rest = split(bytes, on_line);
    if (!rest) return false;
    buffer_.erase(0, *rest);
    return true;
  }

  // Feeds one piece like feed, but hands lines over in parts as they arrive instead of
  // holding them until they end: calls `on_part(std::string_view part, bool line_ends)`,
  // the part that ends a line with `line_ends` set (it may be empty). Nothing is held but a
  // character split between pieces.
  template <class OnPart>
  bool feed_parts(std::string_view bytes, OnPart&& on_part) {
    const auto line_end = [&](std::string_view line) { return on_part(line, true); };
    const auto rest = split(bytes, line_end);
    if (!rest) return false;
    const bool keep_going =
        *rest == buffer_.size() || on_part(std::string_view(buffer_).substr(*rest), false);
    buffer_.clear();
    return keep_going;
  }

  // True while a line without its ending is held back.
  bool has_partial_line() const { return !buffer_.empty(); }

 private:
  // Decodes `bytes` after the text held and calls `on_line` for every line it completes.
  // Returns where the unfinished rest of the buffer starts; nothing once `on_line` stopped,
  // the buffer then emptied.
  template <class OnLine>
  std::optional<std::size_t> split(std::string_view bytes, OnLine& on_line) {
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
        return std::nullopt;
      }
    }
    return start;
  }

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

// Reads the data of a server-sent-event stream's events as SseReader does, for data that
// may be long: each data line goes into JsonPieces part by part as it arrives, so neither
// a long line nor the event's data is ever held in one string, and the event's data is
// handed over to be parsed. The other fields are not kept.
class SseDataReader {
 public:
  // Feeds one piece; calls `on_data(JsonPieces data)` for every event with data it
  // completes. `on_data` returns false to stop; feed then returns false.
  template <class OnData>
  bool feed(std::string_view bytes, OnData&& on_data) {
    return lines_.feed_parts(bytes, [&](std::string_view part, bool line_ends) {
      if (!take_part(part, line_ends)) return true;
      return dispatch(on_data);
    });
  }

  // The body ended. An event whose lines all arrived but whose blank line did not is still
  // delivered; a line without its ending is dropped. Returns what `on_data` returned.
  template <class OnData>
  bool finish(OnData&& on_data) {
    if (line_ != Line::Start || !head_.empty()) {  // an unfinished line
      if (line_ == Line::Data) {
        data_.truncate(data_before_line_);
        has_data_ = had_data_before_line_;
      }
      line_ = Line::Start;
      head_.clear();
    }
    return dispatch(on_data);
  }

 private:
  // What the line being read is, once its field is known.
  enum class Line { Start, Data, Other };

  // Takes one part of a line; true when the part ends a blank line, the end of an event.
  bool take_part(std::string_view part, bool line_ends);
  void start_data_line();

  template <class OnData>
  bool dispatch(OnData& on_data) {
    if (!has_data_) return true;
    has_data_ = false;
    return on_data(std::exchange(data_, JsonPieces()));
  }

  LineReader lines_;
  Line line_ = Line::Start;
  std::string head_;         // the start of a line whose field is not known yet: a few bytes
  bool skip_space_ = false;  // the data line's value has not started: a space there is dropped
  JsonPieces data_;
  bool has_data_ = false;
  std::size_t data_before_line_ = 0;  // to drop a data line that never ends
  bool had_data_before_line_ = false;
};

}  // namespace tandri
