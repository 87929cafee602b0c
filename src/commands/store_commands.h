#pragma once

#include "commands/dispatcher.h"

namespace tandri {

// Commands answered by a single query of the store. Those that create a record make its
// new id.
Answer handle_delete_task(const CommandCall& call);
Answer handle_get_task_messages(const CommandCall& call);
Answer handle_list_conversations(const CommandCall& call);
Answer handle_create_conversation(const CommandCall& call);
Answer handle_update_conversation_title(const CommandCall& call);
Answer handle_delete_conversation(const CommandCall& call);
Answer handle_get_messages(const CommandCall& call);
Answer handle_add_message(const CommandCall& call);

}  // namespace tandri
