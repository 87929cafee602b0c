/*
 * Finds the user's data, config and home folders from the environment and creates folders that
 * only their owner can use. env_path treats an unset or empty variable as absent. xdg_dir takes an
 * absolute XDG variable, else a path under HOME. ensure_private_folder runs create_private_folders
 * first, then narrows the rights of a folder that already existed.
 */
#include "platform/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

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

Status<std::string> create_private_folders(const std::filesystem::path& folder) {
  std::filesystem::path partial;
  for (const auto& part : folder) {
    partial /= part;
    // Skips the root part ("/") and the empty last part that a trailing slash gives, so mkdir sees
    // only real names.
    if (part.empty() || part == partial.root_path()) continue;
    // EEXIST also covers a file of that name; the stat check below refuses it.
    if (::mkdir(partial.c_str(), 0700) == 0 || errno == EEXIST) continue;
    return Err(std::string(std::strerror(errno)));
  }
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) return Err(std::string(std::strerror(errno)));
  if (!S_ISDIR(info.st_mode)) return Err(std::string(std::strerror(ENOTDIR)));
  return Unit{};
}

Status<std::string> ensure_private_folder(const std::filesystem::path& folder) {
  if (auto made = create_private_folders(folder); !made) return made;
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) return Err(std::string(std::strerror(errno)));
  // Only a folder we own and that grants others some right is narrowed, e.g. 0755 becomes 0700.
  if ((info.st_mode & 077) != 0 && info.st_uid == ::geteuid() &&
      ::chmod(folder.c_str(), info.st_mode & 0700) != 0)
    return Err(std::string(std::strerror(errno)));
  return Unit{};
}

}  // namespace tandri
