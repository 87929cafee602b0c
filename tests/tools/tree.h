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

// Folders l0 … l12 below `root`, where each one's links "a" and "b" lead to the next, and
// l12/leaf.txt: 4096 paths reach that file, as /proc/*/root paths reach "/" again and again.
inline void make_link_ladder(const std::filesystem::path& root) {
  constexpr int kLevels = 12;
  const auto level = [&](int i) { return root / ("l" + std::to_string(i)); };
  for (int i = 0; i <= kLevels; ++i) std::filesystem::create_directories(level(i));
  for (int i = 0; i < kLevels; ++i) {
    const std::string next = "../l" + std::to_string(i + 1);
    std::filesystem::create_directory_symlink(next, level(i) / "a");
    std::filesystem::create_directory_symlink(next, level(i) / "b");
  }
  std::ofstream(level(kLevels) / "leaf.txt") << "leaf\n";
}

inline std::string read_all(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace tandri::testing
