#include "platform/sse.h"

namespace tandri {

std::optional<std::string_view> data_line_payload(std::string_view line) {
  constexpr std::string_view kPrefix = "data: ";
  if (line.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  return line.substr(kPrefix.size());
}

void SseReader::take_line(std::string_view line) {
  if (line.front() == ':') return;  // a comment, often a keep-alive
  const auto colon = line.find(':');
  const std::string_view field = line.substr(0, colon);
  std::string_view value;
  if (colon != std::string_view::npos) {
    value = line.substr(colon + 1);
    if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  }
  if (field == "data") {
    if (has_data_) event_.data += '\n';
    event_.data.append(value);
    has_data_ = true;
  } else if (field == "event") {
    event_.event.assign(value);
  } else if (field == "id") {
    if (value.find('\0') == std::string_view::npos) event_.id.assign(value);
  }
  // "retry" and unknown fields: nothing to do, the reply is never resumed.
}

bool SseDataReader::take_part(std::string_view part, bool line_ends) {
  // The field runs up to the first colon. A data line's is "data": a line still without a
  // colon past that many bytes is some other field, and nothing more of its start is kept.
  while (line_ == Line::Start && !part.empty()) {
    const char c = part.front();
    part.remove_prefix(1);
    if (c == ':') {
      if (head_ == "data") {
        start_data_line();
      } else {
        line_ = Line::Other;  // a comment, or a field other than data
      }
      head_.clear();
    } else if (head_.size() == 4) {
      line_ = Line::Other;
      head_.clear();
    } else {
      head_ += c;
    }
  }
  if (line_ == Line::Data) {
    if (skip_space_ && !part.empty()) {
      if (part.front() == ' ') part.remove_prefix(1);
      skip_space_ = false;
    }
    data_.append(part);
  }
  if (!line_ends) return false;
  const bool blank = line_ == Line::Start && head_.empty();
  if (line_ == Line::Start && head_ == "data") start_data_line();  // no colon: an empty value
  line_ = Line::Start;
  head_.clear();
  skip_space_ = false;
  return blank;
}

void SseDataReader::start_data_line() {
  data_before_line_ = data_.size();
  had_data_before_line_ = has_data_;
  if (has_data_) data_.append("\n");
  has_data_ = true;
  line_ = Line::Data;
  skip_space_ = true;
}

}  // namespace tandri
