/*
 * Lists the available skills as JSON, one entry per skill, in the order get_skills_list returns
 * them.
 */
#include "commands/skills_commands.h"

#include "skills/skills.h"

namespace tandri {

Answer handle_get_skills_list(const CommandCall&) {
  ordered_json list = ordered_json::array();
  for (const auto& skill : get_skills_list()) list.push_back(to_json(skill));
  return resolve(std::move(list));
}

}  // namespace tandri
