/*
 * Finds a command by name and runs its handler either on the calling thread or in a spawned task,
 * turning every outcome into an Answer for the reply. Handlers read arguments through CommandCall,
 * whose readers build the rejection texts for missing or mistyped keys. An exception from a
 * handler is caught and answered as a CommandError.
 */
#include "commands/dispatcher.h"

#include <fmt/format.h>

#include "platform/runtime.h"

namespace tandri {

Answer not_found_answer(std::string_view name) {
  // Rejects with a bare JSON string, e.g. "Command foo not found", not a CommandError object.
  return {false, fmt::format("Command {} not found", name)};
}

Answer command_error(std::string_view message) {
  ordered_json error = ordered_json::object();
  error["message"] = message;
  return {false, std::move(error)};
}

const json* CommandCall::find(std::string_view key) const {
  return json_member(args_, key);
}

Answer CommandCall::missing_key(std::string_view key) const {
  // Example: a missing id on delete_task gives "invalid args `id` for command `delete_task`:
  // command delete_task missing required key id".
  return invalid_argument(key, fmt::format("command {} missing required key {}", name_, key));
}

Answer CommandCall::invalid_argument(std::string_view key, std::string_view reason) const {
  return {false, fmt::format("invalid args `{}` for command `{}`: {}", key, name_, reason)};
}

Result<std::string, Answer> CommandCall::text(std::string_view key) const {
  const json* value = find(key);
  if (value == nullptr) return Err(missing_key(key));
  if (!value->is_string())
    return Err(invalid_argument(key, invalid_type_error(*value, "a string")));
  return value->get<std::string>();
}

Result<std::optional<std::string>, Answer> CommandCall::optional_text(std::string_view key) const {
  const json* value = find(key);
  // A missing key and an explicit null both read as absent; only a present non-string is refused.
  if (value == nullptr || value->is_null()) return std::optional<std::string>();
  if (!value->is_string())
    return Err(invalid_argument(key, invalid_type_error(*value, "a string")));
  return std::optional<std::string>(value->get<std::string>());
}

namespace {

// A handler that throws must not take the app down: the call is answered with the fault.
Answer run_handler(CommandHandler handler, const CommandCall& call) {
  try {
    return handler(call);
  } catch (const std::exception& e) {
    return command_error(fmt::format("Internal error: {}", e.what()));
  } catch (...) {
    return command_error("Internal error");
  }
}

}  // namespace

bool invoke(std::shared_ptr<AppState> state, std::string_view name, json args,
            std::shared_ptr<WindowEvents> window, Reply reply) {
  const CommandSpec* spec = nullptr;
  for (const auto& candidate : command_table()) {
    if (candidate.name == name) {
      spec = &candidate;
      break;
    }
  }
  if (spec == nullptr || spec->handler == nullptr) return false;

  if (spec->mode == RunMode::Inline) {
    // CommandCall keeps a reference to args, so it must not outlive this invoke frame; here the
    // handler finishes before invoke returns.
    CommandCall call(std::move(state), name, args, std::move(window));
    reply(run_handler(spec->handler, call));
    return true;
  }
  // A task owns everything it reads; nothing waits for it. The reply stays here too, for a
  // task that cannot start.
  auto shared_reply = std::make_shared<Reply>(std::move(reply));
  auto started =
      spawn([state = std::move(state), name = std::string(name), args = std::move(args),
             window = std::move(window), reply = shared_reply, handler = spec->handler]() mutable {
        // This call refers to the lambda's own copy of args, which lives as long as the task runs.
        CommandCall call(std::move(state), name, args, std::move(window));
        Answer answer = run_handler(handler, call);
        (*reply)(std::move(answer));
      });
  if (!started) {
    (*shared_reply)(
        command_error(fmt::format("Cannot start a thread for {}: {}", name, started.error())));
  }
  return true;
}

}  // namespace tandri
