#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "platform/json_util.h"
#include "platform/uuid.h"
#include "skills/skills.h"
#include "tools/docker/docker_tools.h"
#include "tools/tool_paths.h"

namespace tandri::docker {
namespace {

constexpr const char* kDefaultImage = "python:3.11-alpine";
constexpr const char* kDefaultWorkdir = "/workspace";

// A string member of the input, or `fallback` when it is missing or of another type.
std::string string_param(const json& input, std::string_view key, std::string_view fallback) {
  const std::string* value = json_string_member(input, key);
  return value != nullptr ? *value : std::string(fallback);
}

// The project binds. The window mounts several folders as one path joined by ","; each gets
// a bind of its own: the first at /workspace, the next at /workspace-2, and so on. (Bound as
// one path, Docker would make an empty root-owned folder of that name.)
std::vector<std::string> project_binds(const std::string& project_path) {
  std::vector<std::string> binds;
  std::size_t start = 0;
  while (true) {
    const auto comma = project_path.find(',', start);
    const std::string folder = project_path.substr(start, comma - start);
    binds.push_back(binds.empty() ? folder + ":/workspace"
                                  : fmt::format("{}:/workspace-{}", folder, binds.size() + 1));
    if (comma == std::string::npos) return binds;
    start = comma + 1;
  }
}

// "quorvel-tandri-" and the first 8 hexadecimal digits of a new random UUID.
std::string container_name() {
  return "quorvel-tandri-" + new_uuid_v4().substr(0, 8);
}

ordered_json create_body(const std::string& command, const std::string& image,
                         const std::string& workdir, const std::vector<std::string>& binds) {
  ordered_json body = ordered_json::object();
  body["AttachStdout"] = true;
  body["AttachStderr"] = true;
  body["Tty"] = false;
  body["Cmd"] = {"sh", "-c", command};
  body["Image"] = image;
  body["WorkingDir"] = workdir;
  // No AutoRemove: the Engine could remove the container before its logs and exit status
  // have been read. The container is removed by an explicit request once they have.
  body["HostConfig"] = {{"Binds", binds}};
  return body;
}

Result<std::string, EngineError> create_container(EngineClient& engine, const ordered_json& body) {
  EngineRequest request;
  request.method = "POST";
  request.path = "/containers/create";
  request.query = {{"name", container_name()}};
  request.body = dump_compact(body);
  auto reply = engine.send_json(request);
  if (!reply) return Err(std::move(reply).error());
  const json* id = json_member(*reply, "Id");
  if (id == nullptr) return Err(EngineError::json(missing_field_error("Id")));
  if (!id->is_string()) return Err(EngineError::json(invalid_type_error(*id, "a string")));
  return id->get<std::string>();
}

Status<EngineError> start_container(EngineClient& engine, const std::string& container_id) {
  EngineRequest request;
  request.method = "POST";
  request.path = container_path(container_id) + "/start";
  auto reply = engine.send(request);
  if (!reply) return Err(std::move(reply).error());
  return Unit{};
}

}  // namespace

ContentItem execute_docker_run(EngineClient& engine, const ToolUse& call,
                               const std::optional<std::string>& project_path) {
  const json& input = call.input;
  const std::string image = string_param(input, "image", kDefaultImage);
  const std::string* command = json_string_member(input, "command");
  if (command == nullptr) return tool_result_error(call.id, "Missing 'command' parameter");
  const std::string workdir = string_param(input, "workdir", kDefaultWorkdir);

  std::vector<std::string> binds;
  if (project_path) binds = project_binds(*project_path);
  auto skills = ensure_default_skills();
  if (!skills) return tool_result_error(call.id, std::move(skills).error());
  binds.push_back(path_text(*skills) + ":/skills:ro");
  if (const json* mounts = json_member(input, "mounts"); mounts != nullptr && mounts->is_array()) {
    for (const auto& mount : *mounts) {
      if (mount.is_string()) binds.push_back(mount.get<std::string>());
    }
  }

  if (auto present = ensure_image(engine, image); !present) {
    return tool_result_error(call.id, std::move(present).error());
  }

  auto container_id = create_container(engine, create_body(*command, image, workdir, binds));
  if (!container_id) {
    return tool_result_error(
        call.id, fmt::format("Failed to create container: {}", container_id.error().display()));
  }
  if (auto started = start_container(engine, *container_id); !started) {
    // A container that never started is not left behind.
    remove_container(engine, *container_id);
    return tool_result_error(
        call.id, fmt::format("Failed to start container: {}", started.error().display()));
  }
  return collect_container_result(engine, *container_id, call.id);
}

}  // namespace tandri::docker
