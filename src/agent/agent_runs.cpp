/*
 * Starts agent runs for the command layer, either on a stored task or standalone. Each entry point
 * checks the settings and key, builds an AgentLoop from run_config, and runs it through
 * run_with_consumer. A separate consumer task turns the events into window emits, and for tasks
 * into database writes as well. Before a task run, the user message is stored and the task marked
 * "running". finish_task_run then owns the final status. The last reply text passes from the
 * consumer thread to the command through LastText, and is stored only after the consumer has been
 * joined.
 */
#include "agent/agent_runs.h"

#include <type_traits>

#include <fmt/format.h>

#include "agent/agent_loop.h"
#include "app/app_state.h"
#include "commands/dispatcher.h"
#include "database/database.h"
#include "database/settings.h"
#include "platform/uuid.h"

namespace tandri {
namespace {

// The error both entry points answer when no key is set and none may be omitted.
constexpr const char* kNoKey = "API key not configured";

// Local servers and custom endpoints may run without a key.
bool has_usable_key(const Settings& settings) {
  return !settings.api_key.empty() || allows_empty_api_key(settings);
}

// The run's configuration: the defaults, the request's prompt or the MCP section, the turn
// limit and the project folder(s).
AgentConfig run_config(AppState& state, const std::optional<std::string>& system_prompt,
                       const std::optional<std::uint32_t>& max_turns,
                       const std::optional<std::string>& project_path) {
  AgentConfig config = AgentConfig::defaults();
  // A caller's prompt replaces the defaults and skips the MCP section, but the project folders
  // section is still appended.
  if (system_prompt) {
    config.system_prompt = *system_prompt;
  } else {
    config.system_prompt += mcp_tools_prompt_section(state.mcp_manager->statuses());
  }
  if (max_turns) config.max_turns = *max_turns;
  // The tools work in the first mounted folder, or in the path unchanged when it is not split.
  const ProjectFolders folders = split_project_folders(project_path);
  config.project_path = folders.working;
  config.system_prompt += project_folders_prompt_section(folders);
  return config;
}

// The provider is inferred from the settings, and the loop shares the app's MCP manager.
AgentLoop make_agent(const Settings& settings, AgentConfig config, AppState& state) {
  return AgentLoop(settings.api_key, settings.base_url, std::move(config), settings.model,
                   settings.max_tokens, settings.temperature, state.mcp_manager,
                   infer_provider(settings));
}

// Runs the loop with `consume` taking its events on a task of its own, and returns once
// both have ended: every event has been handled by then.
template <class Consume>
Result<std::vector<ClaudeMessage>, std::string> run_with_consumer(
    const AgentLoop& agent, std::vector<ClaudeMessage> history, Consume consume) {
  auto channel = make_agent_event_channel();
  auto consumer = ConsumerTask::start(channel, std::move(consume));
  // The run never starts when the consumer thread cannot be spawned.
  if (!consumer)
    return Err(fmt::format("Cannot start a thread for the run's events: {}", consumer.error()));
  // Also when the run throws: its sender is gone by then, so the consumer ends, and nothing
  // it stores can come after what the caller writes next.
  struct JoinOnExit {
    ConsumerTask& consumer;
    ~JoinOnExit() { consumer.join(); }
  } join{*consumer};
  return agent.run(std::move(history), AgentEventSender(channel));
}

std::vector<PlanStep> pending_steps(const std::vector<PlanStepInput>& steps) {
  std::vector<PlanStep> out;
  out.reserve(steps.size());
  // Every step starts as "pending". StepStart and StepDone events later update them by step
  // number.
  for (const auto& step : steps) out.push_back({step.step, step.description, "pending"});
  return out;
}

}  // namespace

void forward_task_agent_events(AgentEventChannel& receiver,
                               const std::shared_ptr<WindowEvents>& window,
                               const std::string& task_id, Database& db, LastText& last_text) {
  AgentEventEmitter emitter(window);
  while (auto event = receiver.receive()) {
    std::visit(
        [&](const auto& e) {
          using E = std::decay_t<decltype(e)>;
          // A failed write is dropped: the page still gets the event.
          if constexpr (std::is_same_v<E, agent_event::Plan>) {
            (void)db.set_task_plan(task_id, pending_steps(e.steps));
          } else if constexpr (std::is_same_v<E, agent_event::StepStart>) {
            (void)db.update_step_status(task_id, e.step, "running");
          } else if constexpr (std::is_same_v<E, agent_event::StepDone>) {
            (void)db.update_step_status(task_id, e.step, "completed");
          } else if constexpr (std::is_same_v<E, agent_event::Done>) {
            (void)db.update_task_status(task_id, "completed");
          } else if constexpr (std::is_same_v<E, agent_event::Error>) {
            (void)db.update_task_status(task_id, "failed");
          }
        },
        *event);
    // Emitted after the store write, so the page receives an event only once its record has been
    // attempted.
    emitter.emit(std::move(*event));
  }
  // Set once, after the channel is drained, to the text of the last Text event.
  last_text.set(emitter.last_text());
}

Result<std::string, std::string> run_task_agent(const std::shared_ptr<WindowEvents>& window,
                                                AppState& state, const TaskAgentRequest& request) {
  Database& db = *state.db;
  auto settings = db.get_settings();
  if (!settings) return Err(settings.error().display());
  if (!has_usable_key(*settings)) return Err(std::string(kNoKey));

  // The prior messages are read before the new user message is stored, and that message is
  // appended to the history explicitly, so it appears once.
  auto prior = db.get_task_messages(request.task_id);
  if (!prior) return Err(prior.error().display());
  if (auto stored = db.add_task_message(new_uuid_v4(), request.task_id, "user", request.message);
      !stored)
    return Err(stored.error().display());
  // From here on, finish_task_run decides the final status, including when the run fails or
  // throws.
  if (auto running = db.update_task_status(request.task_id, "running"); !running)
    return Err(running.error().display());

  return finish_task_run(db, request.task_id, [&]() -> Result<std::string, std::string> {
    AgentLoop agent = make_agent(
        *settings, run_config(state, std::nullopt, request.max_turns, request.project_path), state);
    std::vector<ClaudeMessage> history = to_agent_messages(*prior);
    history.push_back({"user", request.message});

    auto last_text = std::make_shared<LastText>();
    auto run = run_with_consumer(
        agent, std::move(history),
        [window, task_id = request.task_id, db = state.db, last_text](AgentEventChannel& receiver) {
          forward_task_agent_events(receiver, window, task_id, *db, *last_text);
        });

    // Written after every record of the consumer, so the final status is the last word.
    if (std::string text = last_text->get(); !text.empty())
      (void)db.add_task_message(new_uuid_v4(), request.task_id, "assistant", text);
    if (!run) return Err(std::move(run.error()));
    return std::string("Task completed successfully");
  });
}

Result<std::string, std::string> finish_task_run(
    Database& db, const std::string& task_id,
    const std::function<Result<std::string, std::string>()>& run) {
  // The initial value is what catch(...) leaves behind, so a throw that is not a std::exception
  // answers "Internal error".
  Result<std::string, std::string> outcome = Err(std::string("Internal error"));
  try {
    outcome = run();
  } catch (const std::exception& e) {
    outcome = Err(fmt::format("Internal error: {}", e.what()));
  } catch (...) {
  }
  // On success a failed status write is ignored and the outcome is answered unchanged.
  if (outcome) {
    (void)db.update_task_status(task_id, "completed");
    return outcome;
  }
  // On failure, an error writing "failed" replaces the run's own error.
  if (auto failed = db.update_task_status(task_id, "failed"); !failed)
    return Err(failed.error().display());
  return outcome;
}

Result<std::string, std::string> run_agent(const std::shared_ptr<WindowEvents>& window,
                                           AppState& state, const AgentRequest& request) {
  auto settings = state.db->get_settings();
  if (!settings) return Err(settings.error().display());
  if (!has_usable_key(*settings)) return Err(std::string(kNoKey));

  AgentLoop agent = make_agent(
      *settings, run_config(state, request.system_prompt, request.max_turns, request.project_path),
      state);
  std::vector<ClaudeMessage> history{{"user", request.message}};

  // A standalone run writes nothing to the database; events go only to the window.
  auto run = run_with_consumer(agent, std::move(history), [window](AgentEventChannel& receiver) {
    forward_agent_events(receiver, window);
  });
  if (!run) return Err(std::move(run.error()));
  return std::string("Agent completed successfully");
}

}  // namespace tandri
