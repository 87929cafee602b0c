/*
 * Keeps the skills folder under the user's data folder. get_skills_list first calls
 * ensure_default_skills, which creates the folder. When the folder is empty or cannot be listed,
 * ensure_default_skills writes each built-in document as <name>/SKILL.md through install_skill.
 * The list is then built from each subfolder whose SKILL.md is valid UTF-8 and whose front matter
 * yields both a name and a description.
 */
#include "skills/skills.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "platform/paths.h"
#include "platform/text.h"
#include "platform/utf8.h"
#include "tools/file_io.h"

namespace tandri {
namespace {

std::string error_text(const std::error_code& ec) {
  return ec.message();
}

}  // namespace

ordered_json to_json(const SkillInfo& skill) {
  ordered_json out = ordered_json::object();
  out["name"] = skill.name;
  out["description"] = skill.description;
  return out;
}

Result<std::filesystem::path, std::string> skills_dir() {
  auto data = user_data_dir();
  if (!data) return Err(std::string("Could not determine app data directory"));
  return *data / kAppDirName / "skills";
}

Result<std::filesystem::path, std::string> ensure_default_skills() {
  auto folder = skills_dir();
  // A path that cannot be determined goes straight back to the caller; failures to create or list
  // the folder below are only logged.
  if (!folder) return folder;
  std::error_code ec;
  std::filesystem::create_directories(*folder, ec);
  if (ec) std::fprintf(stderr, "Failed to create skills directory: %s\n", error_text(ec).c_str());

  std::filesystem::directory_iterator listing(*folder, ec);
  // Any entry at all, even a stray file or a single user skill, counts as non-empty and skips
  // installing. Deleted built-ins are therefore not restored while anything else remains.
  if (!ec && listing != std::filesystem::directory_iterator()) return folder;

  std::printf("Installing default skills to %s\n", folder->c_str());
  for (const auto& skill : builtin_skills()) install_skill(*folder, skill.name, skill.document);
  std::printf("Default skills installed successfully!\n");
  std::fflush(stdout);
  return folder;
}

void install_skill(const std::filesystem::path& skills, std::string_view name,
                   std::string_view document) {
  const std::string skill_name(name);
  const auto folder = skills / skill_name;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    std::fprintf(stderr, "Failed to create skill directory %s: %s\n", skill_name.c_str(),
                 error_text(ec).c_str());
    return;
  }
  if (auto written = write_file_atomically(folder / "SKILL.md", document); !written) {
    std::fprintf(stderr, "Failed to write skill file %s: %s\n", skill_name.c_str(),
                 written.error().c_str());
  }
}

std::vector<SkillInfo> get_skills_list() {
  std::vector<SkillInfo> skills;
  auto folder = ensure_default_skills();
  if (!folder) return skills;
  std::error_code ec;
  std::filesystem::directory_iterator listing(*folder, ec);
  if (ec) return skills;
  // Advancing with increment(ec) instead of ++ keeps a failing step from throwing; the loop then
  // stops with what it has gathered so far.
  for (auto it = listing; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const auto path = it->path();
    std::error_code status_ec;
    if (!std::filesystem::is_directory(path, status_ec)) continue;
    const auto document_path = path / "SKILL.md";
    if (!std::filesystem::exists(document_path, status_ec)) continue;
    auto text = read_file_bytes(document_path);
    if (!text || !is_valid_utf8(*text)) continue;
    // The reported name comes from the front matter, not from the folder name.
    if (auto skill = parse_skill_front_matter(*text)) skills.push_back(std::move(*skill));
  }
  std::stable_sort(skills.begin(), skills.end(),
                   [](const SkillInfo& a, const SkillInfo& b) { return a.name < b.name; });
  return skills;
}

std::optional<SkillInfo> parse_skill_front_matter(std::string_view text) {
  if (!text.starts_with("---")) return std::nullopt;
  // This finds the first --- anywhere after the opening one, even in mid-line. For example,
  // "---\nname: a---b\ndescription: x\n---" closes after "a", so no description line is seen and
  // the result is nullopt.
  const std::size_t close = text.find("---", 3);
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view front = text.substr(3, close - 3);

  std::optional<std::string> name, description;
  while (!front.empty()) {
    std::size_t end = front.find('\n');
    std::string_view line = front.substr(0, end);
    // Only a line that was ended by a newline loses a trailing CR, so front matter with CRLF line
    // endings parses like LF.
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    front = end == std::string_view::npos ? std::string_view() : front.substr(end + 1);

    line = trim_white_space(line);
    // A later name: or description: line replaces an earlier one. Other keys, such as license, are
    // ignored.
    if (line.starts_with("name:")) {
      name = std::string(trim_white_space(line.substr(5)));
    } else if (line.starts_with("description:")) {
      description = std::string(trim_white_space(line.substr(12)));
    }
  }
  if (!name || !description) return std::nullopt;
  return SkillInfo{std::move(*name), std::move(*description)};
}

}  // namespace tandri
