#pragma once

#include <sys/stat.h>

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

// The system reads a path only up to its first NUL, so a path holding one would name another
// file. Such a path names no file at all: the tools fail on it as on a file they cannot find
// or open, with this text where the system's error would go.
bool holds_nul(std::string_view text);
inline constexpr std::string_view kNulInPathText = "path contains a NUL character";

// The status of a file, links followed; false when it cannot be read, and for a path holding
// NUL.
bool file_status(const std::filesystem::path& path, struct stat& info);

// The text of an OS error number.
std::string os_error_text(int error_number);

}  // namespace tandri
