#pragma once

#include "commands/dispatcher.h"

namespace tandri {

// Every stored task, most recently updated first.
Answer handle_list_tasks(const CommandCall& call);
// The task with the given `id`, or null.
Answer handle_get_task(const CommandCall& call);
// Stores a new task ("planning") under a fresh id and answers it.
Answer handle_create_task(const CommandCall& call);

}  // namespace tandri
