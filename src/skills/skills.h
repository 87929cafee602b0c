#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json_util.h"
#include "platform/result.h"

namespace tandri {

// One skill of the skills folder, from its SKILL.md front matter.
struct SkillInfo {
  std::string name;
  std::string description;
};

// {"name", "description"} in that order.
ordered_json to_json(const SkillInfo& skill);

// The skills folder: quorvel-tandri/skills under the user's data folder. Touches nothing.
// Error: "Could not determine app data directory".
Result<std::filesystem::path, std::string> skills_dir();

// The skills folder, created when missing and filled with the built-in skills when it is
// empty (or cannot be listed). Problems on the way are reported on stderr only.
Result<std::filesystem::path, std::string> ensure_default_skills();

// Writes <skills>/<name>/SKILL.md; failures are reported on stderr only.
void install_skill(const std::filesystem::path& skills, std::string_view name,
                   std::string_view document);

// Every skill of the folder, sorted by name (bytes; equal names keep listing order).
// Never fails: what cannot be read is left out.
std::vector<SkillInfo> get_skills_list();

// The name and description of a SKILL.md text, when its front matter has both.
std::optional<SkillInfo> parse_skill_front_matter(std::string_view text);

// The built-in skill documents, in installation order.
struct BuiltinSkill {
  std::string_view name;
  std::string_view document;
};
const std::vector<BuiltinSkill>& builtin_skills();

}  // namespace tandri
