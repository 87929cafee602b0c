#pragma once

#include "commands/dispatcher.h"

namespace tandri {

// Commands answered by a single query of the store.
Answer handle_delete_task(const CommandCall& call);
Answer handle_get_task_messages(const CommandCall& call);
Answer handle_delete_conversation(const CommandCall& call);
Answer handle_get_messages(const CommandCall& call);

}  // namespace tandri
