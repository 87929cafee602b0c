#include <gtest/gtest.h>

#include <fstream>

#include "agent/config.h"
#include "database/database.h"
#include "peers/http_peer.h"
#include "peers/provider_replies.h"
#include "real_engine/engine_harness.h"
#include "support/app_fixture.h"
#include "support/temp_dir.h"
#include "tools/docker/docker_tools.h"

namespace tandri {
namespace {

using testing::engine_harness;
using testing::ScopedEnv;
using testing::TempDir;

struct Outcome {
  std::string content;
  bool failed = false;
};

// The sandbox's tools through their one entry, as the tool executor calls them, against the
// daemon of this test program. The skills folder lives in a temporary data folder.
class RealEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!engine_harness().available()) {
      GTEST_SKIP() << "no Docker daemon can run here: " << engine_harness().unavailable_reason();
    }
    docker_host_.emplace("DOCKER_HOST", engine_harness().docker_host().c_str());
  }

  Outcome call(const std::string& name, const json& input,
               const std::optional<std::string>& project = std::nullopt) {
    ContentItem item = docker::run_docker_tool({"call-1", name, input, std::nullopt}, project);
    const auto& result = std::get<ToolResultContent>(item);
    EXPECT_EQ(result.tool_use_id, "call-1");
    EXPECT_TRUE(!result.is_error || *result.is_error) << "is_error is never false";
    return {result.content, result.is_error.has_value()};
  }

  static std::string read_file(const std::filesystem::path& path) {
    std::ifstream file(path);
    return std::string((std::istreambuf_iterator<char>(file)), {});
  }

  TempDir data_;
  ScopedEnv data_env_{"XDG_DATA_HOME", data_.path().c_str()};
  std::optional<ScopedEnv> docker_host_;
};

TEST_F(RealEngine, RunSeesTheProjectFoldersAndTheSkills) {
  const auto first = engine_harness().scratch_dir("first");
  const auto second = engine_harness().scratch_dir("second");
  std::ofstream(first / "a.txt") << "from the first folder\n";
  std::ofstream(second / "b.txt") << "from the second folder\n";
  const std::string command =
      "cat a.txt /workspace-2/b.txt; echo written > made.txt; ls /skills; "
      "touch /skills/x 2>/dev/null || echo skills are read-only; echo to stderr >&2";
  const Outcome run =
      call("docker_run", {{"command", command}}, first.string() + "," + second.string());

  EXPECT_FALSE(run.failed) << run.content;
  EXPECT_EQ(run.content.rfind("Exit code: 0\n\n", 0), 0u) << run.content;
  // Standard output and standard error keep their own order, not each other's.
  for (const char* expected : {"from the first folder\n", "from the second folder\n", "docx\n",
                               "pdf\n", "skills are read-only", "to stderr"}) {
    EXPECT_NE(run.content.find(expected), std::string::npos) << expected << " in " << run.content;
  }
  EXPECT_EQ(read_file(first / "made.txt"), "written\n");
  EXPECT_TRUE(std::filesystem::exists(data_ / "quorvel-tandri" / "skills" / "pdf" / "SKILL.md"));
}

// The followed log stream can lose a last line without a line end, and the exit status must
// never be lost to a removal: both hold in every run, not only in most.
TEST_F(RealEngine, OutputAndExitCodeAreWholeInEveryRun) {
  for (int i = 0; i < 20; ++i) {
    const Outcome run = call(
        "docker_run", {{"image", "python:3.11-alpine"},
                       {"command", "echo one; echo two; printf 'last line without end'; exit 3"},
                       {"workdir", "/"}});
    EXPECT_EQ(run.content, "Exit code: 3\n\none\ntwo\nlast line without end") << "run " << i;
    EXPECT_TRUE(run.failed) << "run " << i;
  }
}

TEST_F(RealEngine, MissingImageFailsWithoutARegistry) {
  // The daemon's namespace has no way out, so the pull fails at once.
  const Outcome run =
      call("docker_run", {{"image", "tandri-absent/nothing:1"}, {"command", "true"}});
  EXPECT_TRUE(run.failed);
  EXPECT_EQ(run.content.rfind("Failed to pull image: Docker responded with status code ", 0), 0u)
      << run.content;
  EXPECT_EQ(call("docker_list", {{"all", true}}).content, "No containers found");
}

TEST_F(RealEngine, ContainerThatCannotStartIsRemoved) {
  // A file bound over a folder of the image: the Engine takes it, the runtime does not.
  const auto file = engine_harness().scratch_dir("start") / "file.txt";
  std::ofstream(file) << "not a folder";
  const Outcome run = call("docker_run", {{"image", testing::EngineHarness::kImage},
                                          {"command", "true"},
                                          {"mounts", {file.string() + ":/tmp"}}});
  EXPECT_TRUE(run.failed);
  EXPECT_EQ(run.content.rfind("Failed to start container: Docker responded with status code ", 0),
            0u)
      << run.content;
  EXPECT_EQ(call("docker_list", {{"all", true}}).content, "No containers found");
}

TEST_F(RealEngine, ListsImagesAndContainers) {
  const Outcome images = call("docker_images", json::object());
  EXPECT_FALSE(images.failed) << images.content;
  // One image under both names, its 1.9 MB in whole decimal megabytes.
  const bool one_order =
      images.content.find("python:3.11-alpine, tandri-busybox:latest\t1MB\n") != std::string::npos;
  const bool other_order =
      images.content.find("tandri-busybox:latest, python:3.11-alpine\t1MB\n") != std::string::npos;
  EXPECT_TRUE(one_order || other_order) << images.content;
  EXPECT_EQ(images.content.rfind("REPOSITORY:TAG\tSIZE\n", 0), 0u);

  const Outcome running = call("docker_list", json::object());
  EXPECT_FALSE(running.failed);
  EXPECT_EQ(running.content, "No containers found");
}

// A task run whose model calls docker_run: the tool runs in a container on the project
// folder and its result goes back to the model.
TEST_F(RealEngine, AgentRunCallsDockerRun) {
  TempDir config;
  ScopedEnv config_env("XDG_CONFIG_HOME", config.path().c_str());
  testing::AppFixture app;
  testing::HttpPeer model;
  const auto project = engine_harness().scratch_dir("agent-project");
  std::ofstream(project / "greeting.txt") << "Hello from the project";

  Settings settings;
  settings.provider = "anthropic";
  settings.model = "claude-sonnet-4-20250514";
  settings.api_key = "sk-ant-test";
  settings.base_url = model.url();
  ASSERT_TRUE(app.state->db->save_settings(settings).ok());
  namespace replies = testing::replies;
  const json input = {{"image", "python:3.11-alpine"}, {"command", "cat greeting.txt"}};
  model.enqueue("/v1/messages",
                testing::PeerReply::stream({replies::anthropic_turn(
                    {{"Reading it."}, replies::ToolCall{"call_1", "docker_run", input}})}));
  model.enqueue("/v1/messages", testing::PeerReply::stream(
                                    {replies::anthropic_turn({{"It says hello."}, std::nullopt})}));

  Answer created = app.call("create_task", {{"title", "Greeting"}, {"description", "Read it"}});
  ASSERT_TRUE(created.ok);
  const json request = {{"task_id", created.value["id"]},
                        {"message", "Read the greeting"},
                        {"project_path", project.string()},
                        {"max_turns", 5}};
  const Answer answer = app.call("run_task_agent", {{"request", request}});
  ASSERT_TRUE(answer.ok) << answer.value.dump();

  const std::string expected = "Exit code: 0\n\nHello from the project";
  bool tool_ended = false;
  for (const auto& [name, payload] : app.window->events()) {
    if (payload["type"] != "tool_end") continue;
    tool_ended = true;
    EXPECT_EQ(payload["tool"], "docker_run");
    EXPECT_EQ(payload["result"], expected);
    EXPECT_EQ(payload["success"], true);
  }
  EXPECT_TRUE(tool_ended);
  const auto requests = model.requests();
  ASSERT_EQ(requests.size(), 2u);
  const json tool_result = json::parse(requests[1].body)["messages"].back()["content"][0];
  EXPECT_EQ(tool_result,
            (json{{"type", "tool_result"}, {"tool_use_id", "call_1"}, {"content", expected}}));
}

}  // namespace
}  // namespace tandri
