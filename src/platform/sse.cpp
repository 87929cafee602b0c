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

}  // namespace tandri
