#pragma once

#include "commands/dispatcher.h"

namespace tandri {

// The page's access to the settings: the record with its defaults, and saving it whole.
Answer handle_get_settings(const CommandCall& call);
Answer handle_save_settings(const CommandCall& call);

}  // namespace tandri
