#include <gtest/gtest.h>

#include "agent/tool_executor.h"
#include "peers/fake_engine.h"
#include "support/temp_dir.h"
#include "tools/docker/docker_tools.h"
#include "tools/docker/engine_endpoint.h"

namespace tandri::docker {
namespace {

using testing::FakeEngine;
using testing::PeerReply;
using testing::ScopedEnv;
using testing::TempDir;

struct Outcome {
  std::string id;
  std::string content;
  std::optional<bool> is_error;
};

Outcome outcome_of(const ContentItem& item) {
  const auto& result = std::get<ToolResultContent>(item);
  EXPECT_FALSE(result.thought_signature.has_value());
  return {result.tool_use_id, result.content, result.is_error};
}

// The executor hands every docker_ name to the sandbox, which knows three by their exact name.
TEST(DockerRunner, RoutesByExactName) {
  FakeEngine fake;
  ScopedEnv host("DOCKER_HOST", fake.docker_host().c_str());
  const ToolExecutor executor(std::nullopt);
  for (const char* name :
       {"docker_", "docker_foo", "docker_List", "docker_list ", "docker_run\n"}) {
    const Outcome outcome =
        outcome_of(executor.execute_tool({"id-1", name, json::object(), "sig"}));
    EXPECT_EQ(outcome.id, "id-1");
    EXPECT_EQ(outcome.content, fmt::format("Unknown docker tool: {}", name));
    EXPECT_EQ(outcome.is_error, true);
  }
  EXPECT_TRUE(fake.requests().empty());

  fake.enqueue("/containers/json", PeerReply::json(200, "[]"));
  const Outcome listed = outcome_of(executor.execute_tool({"id-2", "docker_list", {}, {}}));
  EXPECT_EQ(listed.id, "id-2");
  EXPECT_EQ(listed.content, "No containers found");
  EXPECT_FALSE(listed.is_error.has_value()) << "success carries no is_error at all";
}

TEST(DockerRunner, NoEngineIsTheOperationsOwnFailure) {
  TempDir dir;
  const std::string socket = (dir / "docker.sock").string();
  ScopedEnv host("DOCKER_HOST", ("unix://" + socket).c_str());
  const std::string cause = "Docker Engine connection error (" + socket +
                            "): no socket there; is the Docker daemon running?";
  // A failed call leaves nothing behind for the next one.
  for (int i = 0; i < 2; ++i) {
    const Outcome list = outcome_of(run_docker_tool({"a", "docker_list", {}, {}}, std::nullopt));
    EXPECT_EQ(list.content, "Failed to list containers: " + cause);
    EXPECT_EQ(list.is_error, true);
  }
  EXPECT_EQ(outcome_of(run_docker_tool({"b", "docker_images", {}, {}}, std::nullopt)).content,
            "Failed to list images: " + cause);
}

TEST(DockerRunner, UnusableDockerHostFailsBeforeTheName) {
  ScopedEnv host("DOCKER_HOST", "unix://");
  const Outcome outcome =
      outcome_of(run_docker_tool({"c", "docker_nothing", {}, {}}, std::nullopt));
  EXPECT_EQ(outcome.content,
            "Failed to connect to Docker: Socket not found: unix://. Make sure Docker Desktop is "
            "running.");
  EXPECT_EQ(outcome.is_error, true);
}

TEST(EngineEndpoint, DockerHostThenTheUsualSockets) {
  TempDir runtime;
  ScopedEnv runtime_env("XDG_RUNTIME_DIR", runtime.path().c_str());
  {
    ScopedEnv host("DOCKER_HOST", "unix:///somewhere/engine.sock");
    EXPECT_EQ(*find_engine_socket(), "/somewhere/engine.sock");
  }
  // Another kind of DOCKER_HOST is passed over; with no socket anywhere, the system one.
  ScopedEnv host("DOCKER_HOST", "tcp://127.0.0.1:2375");
  const bool system_socket = std::filesystem::exists("/var/run/docker.sock");
  if (!system_socket) {
    EXPECT_EQ(*find_engine_socket(), "/var/run/docker.sock");
  }
  // The user's podman service, when that is all there is.
  std::filesystem::create_directories(runtime / "podman");
  testing::HttpPeer podman(runtime / "podman" / "podman.sock");
  if (!system_socket) {
    EXPECT_EQ(*find_engine_socket(), (runtime / "podman" / "podman.sock").string());
  }
}

}  // namespace
}  // namespace tandri::docker
