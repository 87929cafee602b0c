#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/result.h"

namespace tandri {

// $XDG_DATA_HOME, else $HOME/.local/share; nothing when neither is set.
std::optional<std::filesystem::path> user_data_dir();

// $XDG_CONFIG_HOME, else $HOME/.config; nothing when neither is set.
std::optional<std::filesystem::path> user_config_dir();

// $HOME, when set.
std::optional<std::filesystem::path> home_dir();

// The app's own folder name under the data and config folders.
inline constexpr const char* kAppDirName = "quorvel-tandri";

// Creates `folder` and every missing folder above it, each readable by its owner only
// (0700); folders that exist are left as they are. Error: the OS error text.
Status<std::string> create_private_folders(const std::filesystem::path& folder);

// The app's own folder: created like create_private_folders, and when it already exists
// with rights for others, narrowed to its owner (it holds task history, conversations and
// the key to the stored secrets). Error: the OS error text.
Status<std::string> ensure_private_folder(const std::filesystem::path& folder);

}  // namespace tandri
