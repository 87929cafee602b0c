/*
 * Command handlers that read an agent request and answer with the outcome of running the agent.
 */
#include "commands/agent_commands.h"

#include "agent/agent_runs.h"

namespace tandri {
Answer handle_run_task_agent(const CommandCall& call) {
  // A request that cannot be read is answered as the command's error, and no agent run starts.
  auto request = call.record<TaskAgentRequest>("request");
  if (!request) return std::move(request.error());
  return answer_text(run_task_agent(call.window(), call.state(), *request));
}

Answer handle_run_agent(const CommandCall& call) {
  auto request = call.record<AgentRequest>("request");
  if (!request) return std::move(request.error());
  return answer_text(run_agent(call.window(), call.state(), *request));
}

}  // namespace tandri
