#pragma once

#include <optional>
#include <string>

#include "claude/messages.h"
#include "platform/result.h"
#include "tools/docker/engine_client.h"

namespace tandri::docker {

// The one entry into the Docker sandbox: carries out a docker_ tool call against the local
// Engine on a worker thread of its own and blocks until it is done. Every outcome is one
// tool_result answering the call's id, with is_error set on failure.
ContentItem run_docker_tool(const ToolUse& call, const std::optional<std::string>& project_path);

// The operations behind it, each lent the call's Engine client.

// Chooses the operation by the exact tool name; other names get "Unknown docker tool: {}".
ContentItem execute_docker_tool(EngineClient& engine, const ToolUse& call,
                                const std::optional<std::string>& project_path);

// docker_list: the containers as a tab-separated table. Error: "Failed to list containers: {}".
Result<std::string, std::string> execute_docker_list(EngineClient& engine, const ToolUse& call);

// docker_images: the tagged images with their sizes. Error: "Failed to list images: {}".
Result<std::string, std::string> execute_docker_images(EngineClient& engine);

// docker_run: runs the input's command in a new container and answers with its output and
// exit code.
ContentItem execute_docker_run(EngineClient& engine, const ToolUse& call,
                               const std::optional<std::string>& project_path);

// Makes sure the image is in the Engine, pulling it when an inspect cannot find it.
// Error: "Failed to pull image: {}" or the pull's time-out text.
Status<std::string> ensure_image(EngineClient& engine, const std::string& image);

// "/containers/{id}", the container's path below the version prefix.
std::string container_path(const std::string& container_id);

// Asks the Engine to remove the container, killing it first if it still runs. What comes of
// it is not reported.
void remove_container(EngineClient& engine, const std::string& container_id);

// Follows a started container's output to its end, takes its exit status and removes it.
ContentItem collect_container_result(EngineClient& engine, const std::string& container_id,
                                     const std::string& call_id);

}  // namespace tandri::docker
