#include "platform/paths.h"

#include <cstdlib>

namespace tandri {
namespace {

std::optional<std::filesystem::path> env_path(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::filesystem::path(value);
}

std::optional<std::filesystem::path> xdg_dir(const char* variable, const char* home_relative) {
  // A relative XDG value is invalid by the base-directory rules and is ignored.
  if (auto dir = env_path(variable); dir && dir->is_absolute()) return dir;
  if (auto home = env_path("HOME")) return *home / home_relative;
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> user_data_dir() {
  return xdg_dir("XDG_DATA_HOME", ".local/share");
}

std::optional<std::filesystem::path> user_config_dir() {
  return xdg_dir("XDG_CONFIG_HOME", ".config");
}

std::optional<std::filesystem::path> home_dir() {
  return env_path("HOME");
}

}  // namespace tandri
