#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace tandri {

// "~" and a leading "~/" stand for the home folder; anything else is returned unchanged.
// Error: "Could not determine home directory".
Result<std::filesystem::path, std::string> expand_home_path(std::string_view path);

// An absolute path unchanged; a relative one joined to the project path, or to the current
// folder when there is none. Nothing is normalised.
// Error: "Failed to get current directory: {}".
Result<std::filesystem::path, std::string> resolve_tool_path(
    const std::filesystem::path& path, const std::optional<std::string>& project_path);

// A path as text for the model; bytes that are not UTF-8 become U+FFFD.
std::string path_text(const std::filesystem::path& path);

// How a found path is shown: relative to the project path when it lies below it (compared
// component by component), else as found.
std::string display_path(std::string_view found, const std::optional<std::string>& project_path);

// The text of an OS error number.
std::string os_error_text(int error_number);

}  // namespace tandri
