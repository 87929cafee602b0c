/*
 * Reads the system clock and renders instants as UTC RFC 3339 text; now_rfc3339 is format_rfc3339
 * applied to the current time.
 */
#include "platform/clock.h"

#include <ctime>

#include <fmt/format.h>

namespace tandri {

std::int64_t now_millis() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string format_rfc3339(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  const auto since_epoch = duration_cast<nanoseconds>(when.time_since_epoch());
  // floor, not a cast, keeps the fraction non-negative before the epoch: half a second earlier
  // gives seconds -1 and nanos 500000000, so "1969-12-31T23:59:59.500+00:00".
  auto seconds = floor<std::chrono::seconds>(since_epoch);
  const long long nanos = (since_epoch - seconds).count();
  const std::time_t t = seconds.count();
  std::tm tm{};
  gmtime_r(&t, &tm);
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", tm.tm_year + 1900,
                                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  if (nanos != 0) {
    // 1500000 ns is not whole milliseconds but is whole microseconds, so it prints as ".001500".
    if (nanos % 1'000'000 == 0) {
      out += fmt::format(".{:03}", nanos / 1'000'000);
    } else if (nanos % 1'000 == 0) {
      out += fmt::format(".{:06}", nanos / 1'000);
    } else {
      out += fmt::format(".{:09}", nanos);
    }
  }
  out += "+00:00";
  return out;
}

std::string now_rfc3339() {
  return format_rfc3339(std::chrono::system_clock::now());
}

}  // namespace tandri
