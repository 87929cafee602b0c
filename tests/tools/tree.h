#pragma once

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace tandri::testing {

// Writes files (and, for names ending in "/", folders) below `root`, creating parents.
inline void make_tree(const std::filesystem::path& root,
                      std::initializer_list<std::pair<std::string, std::string>> entries) {
  for (const auto& [name, content] : entries) {
    const auto path = root / name;
    if (!name.empty() && name.back() == '/') {
      std::filesystem::create_directories(path);
      continue;
    }
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }
}

inline std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace tandri::testing
