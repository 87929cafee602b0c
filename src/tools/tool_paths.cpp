#include "tools/tool_paths.h"

#include <cstring>
#include <system_error>
#include <vector>

#include "platform/paths.h"
#include "platform/utf8.h"

namespace tandri {
namespace {

// Path components as the platform compares them: repeated separators collapse, "."
// components vanish except at the very start of a relative path, a leading "/" is a
// component of its own.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> parts;
  std::size_t i = 0;
  if (!path.empty() && path[0] == '/') {
    parts.push_back("/");
    while (i < path.size() && path[i] == '/') ++i;
  }
  while (i < path.size()) {
    std::size_t end = path.find('/', i);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(i, end - i);
    if (!part.empty() && (part != "." || (parts.empty() && i == 0))) parts.push_back(part);
    i = end;
    while (i < path.size() && path[i] == '/') ++i;
  }
  return parts;
}

}  // namespace

Result<std::filesystem::path, std::string> expand_home_path(std::string_view path) {
  if (path != "~" && !path.starts_with("~/")) return std::filesystem::path(path);
  auto home = home_dir();
  if (!home) return Err(std::string("Could not determine home directory"));
  if (path == "~") return *home;
  return *home / std::filesystem::path(path.substr(2));
}

Result<std::filesystem::path, std::string> resolve_tool_path(
    const std::filesystem::path& path, const std::optional<std::string>& project_path) {
  if (path.is_absolute()) return path;
  if (project_path) return std::filesystem::path(*project_path) / path;
  std::error_code ec;
  auto current = std::filesystem::current_path(ec);
  if (ec) return Err("Failed to get current directory: " + ec.message());
  return current / path;
}

std::string path_text(const std::filesystem::path& path) {
  return decode_utf8_lossy(path.native());
}

std::string display_path(std::string_view found, const std::optional<std::string>& project_path) {
  if (project_path) {
    const auto base = components(*project_path);
    const auto parts = components(found);
    if (parts.size() >= base.size() && std::equal(base.begin(), base.end(), parts.begin())) {
      std::string rest;
      for (std::size_t i = base.size(); i < parts.size(); ++i) {
        if (!rest.empty() && rest.back() != '/') rest += '/';
        rest += parts[i];
      }
      return decode_utf8_lossy(rest);
    }
  }
  return decode_utf8_lossy(found);
}

bool holds_nul(std::string_view text) {
  return text.find('\0') != std::string_view::npos;
}

bool file_status(const std::filesystem::path& path, struct stat& info) {
  return !holds_nul(path.native()) && ::stat(path.c_str(), &info) == 0;
}

std::string os_error_text(int error_number) {
  return std::error_code(error_number, std::generic_category()).message();
}

}  // namespace tandri
