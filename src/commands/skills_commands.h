#pragma once

#include "commands/dispatcher.h"

namespace tandri {

// The skills of the skills folder as [{"name", "description"}], sorted by name. Never fails.
Answer handle_get_skills_list(const CommandCall& call);

}  // namespace tandri
