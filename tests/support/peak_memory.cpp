#include "support/peak_memory.h"

#include <malloc.h>

#include <fstream>
#include <string>

namespace tandri::testing {

std::size_t status_bytes(std::string_view field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.compare(0, field.size(), field) == 0 && line[field.size()] == ':')
      return std::stoull(line.substr(field.size() + 1)) * 1024;
  }
  return 0;
}

std::optional<std::size_t> peak_growth(const std::function<void()>& run) {
  malloc_trim(0);  // memory freed earlier must not be taken up again unseen
  {
    std::ofstream clear_refs("/proc/self/clear_refs");
    if (!(clear_refs << "5" << std::flush)) return std::nullopt;  // restarts VmHWM from now
  }
  const std::size_t start = status_bytes("VmRSS");
  run();
  const std::size_t peak = status_bytes("VmHWM");
  return peak > start ? peak - start : 0;  // a peak below the start is no growth
}

}  // namespace tandri::testing
