#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

namespace tandri::testing {

// A field of /proc/self/status in bytes ("VmHWM", the peak resident size, or "VmRSS").
std::size_t status_bytes(std::string_view field);

// How far the resident size rose above its level at the start while `run` ran; none when
// the kernel's peak cannot be restarted.
std::optional<std::size_t> peak_growth(const std::function<void()>& run);

}  // namespace tandri::testing
