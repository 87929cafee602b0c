#pragma once

#include <filesystem>
#include <optional>

namespace tandri {

// $XDG_DATA_HOME, else $HOME/.local/share; nothing when neither is set.
std::optional<std::filesystem::path> user_data_dir();

// $XDG_CONFIG_HOME, else $HOME/.config; nothing when neither is set.
std::optional<std::filesystem::path> user_config_dir();

// $HOME, when set.
std::optional<std::filesystem::path> home_dir();

// The app's own folder name under the data and config folders.
inline constexpr const char* kAppDirName = "quorvel-tandri";

}  // namespace tandri
