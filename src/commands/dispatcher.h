#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json_util.h"
#include "platform/result.h"

namespace tandri {

struct AppState;

// What the page receives for one call: resolved with a value, or rejected with a value
// (a CommandError object from a handler, a JSON string from argument decoding or an
// unknown name).
struct Answer {
  bool ok;
  ordered_json value;
};
using Reply = std::function<void(Answer)>;  // called exactly once, from any thread

// Window events: "agent-event", "chat-stream", "chat-event".
class WindowEvents {
 public:
  virtual ~WindowEvents() = default;
  virtual bool emit(std::string_view event, const ordered_json& payload) = 0;  // false: dropped

  // An event that carries the whole text of `stream` so far (see new_event_stream()). A window
  // that queues its events delivers, of several such events of one stream waiting back to
  // back, only the newest, and calls `payload` only for an event it delivers. This default
  // delivers every one.
  virtual bool emit_replaceable(std::string_view event, std::uint64_t /*stream*/,
                                std::function<ordered_json()> payload) {
    return emit(event, payload());
  }
};

// Runs the named command. Inline commands reply before invoke returns; task commands are
// spawned and reply later. Returns false for a name it doesn't serve; the caller then
// rejects the call with not_found_answer().
bool invoke(std::shared_ptr<AppState> state, std::string_view name, json args,
            std::shared_ptr<WindowEvents> window, Reply reply);

// "Command {} not found", as a JSON string rejection.
Answer not_found_answer(std::string_view name);

// Resolves with a value.
inline Answer resolve(ordered_json value) {
  return {true, std::move(value)};
}
// Rejects with a CommandError: {"message": text}.
Answer command_error(std::string_view message);

// Resolves with the text, or rejects with the error as a CommandError.
inline Answer answer_text(const Result<std::string, std::string>& outcome) {
  if (!outcome) return command_error(outcome.error());
  return resolve(*outcome);
}

// One call as a handler sees it, with the argument readers that produce the exact
// rejection texts for a missing or mistyped key.
class CommandCall {
 public:
  CommandCall(std::shared_ptr<AppState> state, std::string_view name, const json& args,
              std::shared_ptr<WindowEvents> window)
      : state_(std::move(state)), name_(name), args_(args), window_(std::move(window)) {}

  AppState& state() const { return *state_; }
  const std::shared_ptr<AppState>& shared_state() const { return state_; }
  std::string_view name() const { return name_; }
  const std::shared_ptr<WindowEvents>& window() const { return window_; }

  Result<std::string, Answer> text(std::string_view key) const;
  Result<std::optional<std::string>, Answer> optional_text(std::string_view key) const;

  // Decodes a record argument with `Record::decode(const json&)`, which returns the record
  // or the reader's message.
  template <class Record>
  Result<Record, Answer> record(std::string_view key) const {
    const json* value = find(key);
    if (value == nullptr) return Err(missing_key(key));
    auto decoded = Record::decode(*value);
    if (!decoded) return Err(invalid_argument(key, decoded.error()));
    return std::move(*decoded);
  }

 private:
  const json* find(std::string_view key) const;
  Answer missing_key(std::string_view key) const;
  Answer invalid_argument(std::string_view key, std::string_view reason) const;

  std::shared_ptr<AppState> state_;
  std::string name_;
  const json& args_;
  std::shared_ptr<WindowEvents> window_;
};

using CommandHandler = Answer (*)(const CommandCall&);

enum class RunMode { Inline, Task };

struct CommandSpec {
  std::string_view name;
  RunMode mode;
  CommandHandler handler;  // null until the subsystem that serves the command is built
};

// The table of every command the page may call.
const std::vector<CommandSpec>& command_table();

}  // namespace tandri
