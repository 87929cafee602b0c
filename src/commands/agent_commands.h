#pragma once

#include "commands/dispatcher.h"

namespace tandri {

// Runs the agent on a stored task (argument `request`: TaskAgentRequest), storing its
// messages, plan, step states and status and emitting "agent-event" to the calling window.
Answer handle_run_task_agent(const CommandCall& call);

// Runs the agent once (argument `request`: AgentRequest); stores nothing, only emits
// "agent-event" to the calling window.
Answer handle_run_agent(const CommandCall& call);

}  // namespace tandri
