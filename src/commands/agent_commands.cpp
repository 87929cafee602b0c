#include "commands/agent_commands.h"

#include "agent/agent_runs.h"

namespace tandri {
namespace {

Answer answer_of(const Result<std::string, std::string>& outcome) {
  if (!outcome) return command_error(outcome.error());
  return resolve(*outcome);
}

}  // namespace

Answer handle_run_task_agent(const CommandCall& call) {
  auto request = call.record<TaskAgentRequest>("request");
  if (!request) return std::move(request.error());
  return answer_of(run_task_agent(call.window(), call.state(), *request));
}

Answer handle_run_agent(const CommandCall& call) {
  auto request = call.record<AgentRequest>("request");
  if (!request) return std::move(request.error());
  return answer_of(run_agent(call.window(), call.state(), *request));
}

}  // namespace tandri
