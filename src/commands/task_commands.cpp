/*
 * Answers the three task commands: read the arguments from the call, run one store query, and turn
 * the record into JSON. A missing or bad argument ends the command before the store is touched. A
 * store failure becomes a command error carrying its display text.
 */
#include "commands/task_commands.h"

#include "app/app_state.h"
#include "platform/uuid.h"

namespace tandri {

Answer handle_list_tasks(const CommandCall& call) {
  auto tasks = call.state().db->list_tasks();
  if (!tasks) return command_error(tasks.error().display());
  ordered_json out = ordered_json::array();
  for (const auto& task : *tasks) out.push_back(to_json(task));
  return resolve(std::move(out));
}

Answer handle_get_task(const CommandCall& call) {
  auto id = call.text("id");
  if (!id) return std::move(id.error());
  auto task = call.state().db->get_task(*id);
  if (!task) return command_error(task.error().display());
  // The query succeeded but found no row with that id. This is answered as JSON null, not as an
  // error.
  if (!*task) return resolve(nullptr);
  return resolve(to_json(**task));
}

Answer handle_create_task(const CommandCall& call) {
  auto title = call.text("title");
  if (!title) return std::move(title.error());
  auto description = call.text("description");
  if (!description) return std::move(description.error());
  auto project_path = call.optional_text("projectPath");
  if (!project_path) return std::move(project_path.error());
  // The id comes from a fresh UUID made here, not from the store.
  auto task = call.state().db->create_task(new_uuid_v4(), *title, *description, *project_path);
  if (!task) return command_error(task.error().display());
  return resolve(to_json(*task));
}

}  // namespace tandri
