#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "agent/event_channel.h"
#include "commands/requests.h"
#include "platform/result.h"

namespace tandri {

struct AppState;
class Database;
class WindowEvents;

// The latest reply text of a run, written by its event consumer and read by the command
// once the consumer has ended.
class LastText {
 public:
  void set(std::string text) {
    std::lock_guard lock(mutex_);
    text_ = std::move(text);
  }
  std::string get() const {
    std::lock_guard lock(mutex_);
    return text_;
  }

 private:
  mutable std::mutex mutex_;
  std::string text_;
};

// Runs the agent on a stored task; answers "Task completed successfully" or the error.
Result<std::string, std::string> run_task_agent(const std::shared_ptr<WindowEvents>& window,
                                                AppState& state, const TaskAgentRequest& request);

// Runs a task's agent once the task is "running", and leaves it "completed" when `run`
// succeeds and "failed" whenever it does not, thrown failures included (their answer is
// "Internal error: {}"). When the "failed" write itself fails, its error is the answer.
Result<std::string, std::string> finish_task_run(
    Database& db, const std::string& task_id,
    const std::function<Result<std::string, std::string>()>& run);

// Runs the agent once without a stored task; answers "Agent completed successfully" or
// the error.
Result<std::string, std::string> run_agent(const std::shared_ptr<WindowEvents>& window,
                                           AppState& state, const AgentRequest& request);

// The consumer of a task run: stores what each event changes, then emits it. A failed
// store write is dropped; the event is emitted all the same.
void forward_task_agent_events(AgentEventChannel& receiver,
                               const std::shared_ptr<WindowEvents>& window,
                               const std::string& task_id, Database& db, LastText& last_text);

}  // namespace tandri
