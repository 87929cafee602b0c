/*
 * Runs one Docker tool call. run_docker_tool finds the Engine socket and builds a client on a
 * worker thread, then waits for it. execute_docker_tool dispatches on the tool's name. Every
 * failure, including a thrown std::exception, becomes an error result for call.id rather than
 * leaving the call.
 */
#include <exception>
#include <optional>

#include <fmt/format.h>

#include "platform/runtime.h"
#include "tools/docker/docker_tools.h"
#include "tools/docker/engine_endpoint.h"

namespace tandri::docker {

ContentItem run_docker_tool(const ToolUse& call, const std::optional<std::string>& project_path) {
  // The call runs on a thread of its own, which owns its Engine client and connections;
  // the caller waits for it, so nothing of the call outlives it.
  std::optional<ContentItem> item;
  // The lambda captures item and call by reference, so the thread must be joined before this
  // function returns.
  const auto work = [&] {
    try {
      auto socket = find_engine_socket();
      if (!socket) {
        item = tool_result_error(
            call.id,
            fmt::format("Failed to connect to Docker: {}. Make sure Docker Desktop is running.",
                        socket.error()));
        return;
      }
      EngineClient engine(std::move(*socket));
      item = execute_docker_tool(engine, call, project_path);
    } catch (const std::exception& e) {
      item = tool_result_error(call.id, fmt::format("Docker tool failed: {}", e.what()));
    }
  };
  auto worker = start_thread(work);
  if (!worker) {
    return tool_result_error(
        call.id, fmt::format("Failed to start the Docker tool's thread: {}", worker.error()));
  }
  worker->join();
  // Covers a worker that returned without ever setting item.
  if (!item) return tool_result_error(call.id, "The Docker tool ended without a result");
  return std::move(*item);
}

ContentItem execute_docker_tool(EngineClient& engine, const ToolUse& call,
                                const std::optional<std::string>& project_path) {
  // Turns a listing's text or error message into an ok or error result for call.id.
  const auto listing = [&](Result<std::string, std::string> outcome) {
    if (!outcome) return tool_result_error(call.id, std::move(outcome).error());
    return tool_result_ok(call.id, std::move(*outcome));
  };
  if (call.name == "docker_list") return listing(execute_docker_list(engine, call));
  if (call.name == "docker_images") return listing(execute_docker_images(engine));
  if (call.name == "docker_run") return execute_docker_run(engine, call, project_path);
  // Names are compared exactly; any other name, or a different case, ends here.
  return tool_result_error(call.id, fmt::format("Unknown docker tool: {}", call.name));
}

}  // namespace tandri::docker
