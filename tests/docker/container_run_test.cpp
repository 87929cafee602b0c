#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <thread>

#include "peers/fake_engine.h"
#include "support/peak_memory.h"
#include "support/temp_dir.h"
#include "tools/builtin_tools.h"
#include "tools/docker/docker_tools.h"

namespace tandri::docker {
namespace {

using testing::FakeEngine;
using testing::log_frame;
using testing::log_header;
using testing::peak_growth;
using testing::PeerReply;
using namespace std::chrono_literals;

struct Outcome {
  std::string content;
  bool failed = false;
};

constexpr const char* kLogsQuery = "stdout=true&stderr=true&since=0&timestamps=false&tail=";

// A long text by its length and its ends, for failure messages.
std::string ends_of(std::string_view text) {
  if (text.size() <= 200) return std::string(text);
  return fmt::format("{} bytes: {}[…]{}", text.size(), text.substr(0, 100),
                     text.substr(text.size() - 100));
}

// What follows the shown part of an output cut at the cap.
std::string cut_note(std::uint64_t total) {
  return fmt::format("...\n\n[Output truncated. Total length: {} chars]", total);
}

// The requests of a run of a present image whose container is `id`, its name shown as NAME.
std::vector<std::string> run_lines(const std::string& id, const std::string& image) {
  const std::string container = "/v1.47/containers/" + id;
  return {"GET /v1.47/images/" + image + "/json",
          "POST /v1.47/containers/create?name=quorvel-tandri-NAME",
          "POST " + container + "/start",
          "GET " + container + "/logs?follow=true&" + kLogsQuery,
          "POST " + container + "/wait",
          "GET " + container + "/logs?follow=false&" + kLogsQuery,
          "DELETE " + container + "?v=false&force=true&link=false"};
}

// docker_run against the fake Engine, with the skills folder in a temporary data folder.
class DockerRun : public ::testing::Test {
 protected:
  Outcome run(const json& input, const std::optional<std::string>& project = std::nullopt) {
    ContentItem item =
        execute_docker_run(engine_, {"call-7", "docker_run", input, std::nullopt}, project);
    const auto& result = std::get<ToolResultContent>(item);
    EXPECT_EQ(result.tool_use_id, "call-7");
    EXPECT_TRUE(!result.is_error || *result.is_error) << "is_error is never false";
    EXPECT_FALSE(result.thought_signature.has_value());
    return {result.content, result.is_error.has_value()};
  }

  // The requests so far; the container's random name must be "quorvel-tandri-" and eight
  // lower-case hexadecimal digits, and reads NAME here.
  std::vector<std::string> lines() const {
    std::vector<std::string> out = fake_.request_lines();
    for (auto& line : out) {
      const std::string prefix = "name=quorvel-tandri-";
      const auto at = line.find(prefix);
      if (at == std::string::npos) continue;
      const std::string digits = line.substr(at + prefix.size());
      EXPECT_EQ(digits.size(), 8u) << line;
      for (char c : digits) EXPECT_TRUE(std::isxdigit(c) && !std::isupper(c)) << line;
      line = line.substr(0, at + prefix.size()) + "NAME";
    }
    return out;
  }

  ordered_json create_body() const {
    for (const auto& request : fake_.requests()) {
      if (request.path == "/v1.47/containers/create") return ordered_json::parse(request.body);
    }
    ADD_FAILURE() << "no create request";
    return {};
  }

  std::string skills_bind() const {
    return (data_ / "quorvel-tandri" / "skills").string() + ":/skills:ro";
  }

  testing::TempDir data_;
  testing::ScopedEnv data_env_{"XDG_DATA_HOME", data_.path().c_str()};
  FakeEngine fake_;
  EngineClient engine_{fake_.socket_path(), {.head_timeout = 2s, .pull_deadline = 500ms}};
};

TEST_F(DockerRun, WholeRunOfAPresentImage) {
  fake_.serve_run("node:20", "c0ffee", FakeEngine::logs({log_frame(1, "hi\n")}),
                  FakeEngine::exited(0));
  const json input = {{"image", "node:20"},
                      {"command", "echo hi && ls"},
                      {"workdir", "/src"},
                      {"mounts", {"/data:/data", 5, nullptr, "/x:/y:ro", {{"a", 1}}}}};
  const Outcome outcome = run(input, "/home/u/a,/home/u/b");

  EXPECT_EQ(outcome.content, "Exit code: 0\n\nhi");
  EXPECT_FALSE(outcome.failed);
  EXPECT_EQ(lines(), run_lines("c0ffee", "node:20"));
  // Several mounted folders each get a bind of their own; no AutoRemove.
  ordered_json expected = ordered_json::parse(R"({"AttachStdout":true,"AttachStderr":true,
      "Tty":false,"Cmd":["sh","-c","echo hi && ls"],"Image":"node:20","WorkingDir":"/src",
      "HostConfig":{"Binds":[]}})");
  expected["HostConfig"]["Binds"] = {"/home/u/a:/workspace", "/home/u/b:/workspace-2",
                                     skills_bind(), "/data:/data", "/x:/y:ro"};
  EXPECT_EQ(create_body().dump(), expected.dump());
  for (const auto& request : fake_.requests()) {
    EXPECT_EQ(request.header("Content-Type"), "application/json") << request.target;
  }
  EXPECT_TRUE(std::filesystem::exists(data_ / "quorvel-tandri" / "skills" / "pdf" / "SKILL.md"));
}

TEST_F(DockerRun, DefaultsAndValuesTakenAsTheyAre) {
  fake_.serve_run("python:3.11-alpine", "d1", FakeEngine::logs({}), FakeEngine::exited(0));
  EXPECT_EQ(run({{"command", ""}, {"image", nullptr}, {"mounts", "/not:/an-array"}}).content,
            "Exit code: 0\n\n(no output)");
  ordered_json body = create_body();
  EXPECT_EQ(body["Cmd"], ordered_json({"sh", "-c", ""}));
  EXPECT_EQ(body["Image"], "python:3.11-alpine");
  EXPECT_EQ(body["WorkingDir"], "/workspace");
  EXPECT_EQ(body["HostConfig"].dump(), ordered_json({{"Binds", {skills_bind()}}}).dump());
}

TEST_F(DockerRun, MissingCommandTouchesNothing) {
  for (const json& input : {json::array({"echo"}), json::object(), json{{"command", 5}},
                            json{{"image", "x"}, {"command", nullptr}}}) {
    const Outcome outcome = run(input, "/project");
    EXPECT_EQ(outcome.content, "Missing 'command' parameter");
    EXPECT_TRUE(outcome.failed);
  }
  EXPECT_TRUE(fake_.requests().empty());
  EXPECT_FALSE(std::filesystem::exists(data_ / "quorvel-tandri"));
}

TEST_F(DockerRun, OutputAndExitCode) {
  struct Case {
    std::vector<std::string> frames;
    long long code;
    const char* content;
  };
  const std::string stream = log_frame(1, "a") + log_frame(2, "b") + log_frame(1, "c\xC3\xA9");
  const Case cases[] = {
      {{log_frame(1, "\n")}, 0, "Exit code: 0\n\n"},
      {{log_frame(1, "x")}, 3, "Exit code: 3\n\nx"},
      {{log_frame(2, "killed")}, -1, "Exit code: -1\n\nkilled"},
      {{log_frame(1, "\n \nline 1\n\n\tline 2\n\n\xE3\x80\x80")},
       0,
       "Exit code: 0\n\nline 1\n\n\tline 2"},
      // Written cut inside a header and inside a character.
      {{stream.substr(0, 3), stream.substr(3, 9), stream.substr(12, 10), stream.substr(22)},
       0,
       "Exit code: 0\n\nabc\xC3\xA9"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string id = "case" + std::to_string(n++);
    fake_.serve_run("python:3.11-alpine", id, FakeEngine::logs(c.frames),
                    FakeEngine::exited(c.code));
    const Outcome outcome = run({{"command", "x"}});
    EXPECT_EQ(outcome.content, c.content) << id;
    EXPECT_EQ(outcome.failed, c.code != 0) << id;
  }
}

// The followed stream may end before the container's last output reached it; the logs read
// again once the container has ended hold it.
TEST_F(DockerRun, OutputLostByTheFollowedStreamIsReadAgain) {
  fake_.serve_run("python:3.11-alpine", "lost", FakeEngine::logs({log_frame(1, "one\n")}),
                  FakeEngine::exited(0),
                  FakeEngine::logs({log_frame(1, "one\n"), log_frame(1, "last")}));
  EXPECT_EQ(run({{"command", "x"}}).content, "Exit code: 0\n\none\nlast");

  // A read-again that holds less, or fails, changes nothing.
  fake_.serve_run("python:3.11-alpine", "less", FakeEngine::logs({log_frame(1, "whole")}),
                  FakeEngine::exited(0), FakeEngine::logs({log_frame(1, "who")}));
  EXPECT_EQ(run({{"command", "x"}}).content, "Exit code: 0\n\nwhole");
  fake_.serve_run("python:3.11-alpine", "fails", FakeEngine::logs({log_frame(1, "whole")}),
                  FakeEngine::exited(0), FakeEngine::error(500, "gone"));
  EXPECT_EQ(run({{"command", "x"}}).content, "Exit code: 0\n\nwhole");
}

TEST_F(DockerRun, UnknownExitStatusIsNeverASuccess) {
  const std::pair<PeerReply, const char*> cases[] = {
      {FakeEngine::error(404, "No such container: c"),
       "Docker responded with status code 404: No such container: c"},
      {PeerReply::json(200, R"({"Error":{"Message":"container not found"},"StatusCode":0})"),
       "container not found"},
      {PeerReply::json(200, R"({"Error":null})"),
       "Failed to deserialize JSON: missing field `StatusCode`"},
  };
  int n = 0;
  for (const auto& [wait, text] : cases) {
    const std::string id = "wait" + std::to_string(n++);
    fake_.serve_run("python:3.11-alpine", id, FakeEngine::logs({log_frame(1, "out\n")}), wait);
    const Outcome outcome = run({{"command", "x"}});
    EXPECT_EQ(outcome.content, fmt::format("Failed to wait for container: {}\n\nout", text));
    EXPECT_TRUE(outcome.failed);
    EXPECT_EQ(lines().back(), "DELETE /v1.47/containers/" + id + "?v=false&force=true&link=false");
  }
}

TEST_F(DockerRun, LogFailureEndsTheOutput) {
  // Refused outright: the failure line alone, its opening line end trimmed.
  fake_.serve_run("python:3.11-alpine", "refused", FakeEngine::error(500, "no log driver"),
                  FakeEngine::exited(2));
  Outcome outcome = run({{"command", "x"}});
  EXPECT_EQ(outcome.content,
            "Exit code: 2\n\n[Log error: Docker responded with status code 500: no log driver]");
  EXPECT_TRUE(outcome.failed);
  // A log that failed is not read again.
  auto seen = lines();
  EXPECT_EQ(std::count_if(
                seen.begin(), seen.end(),
                [](const std::string& line) { return line.find("/logs") != std::string::npos; }),
            1);
  EXPECT_EQ(seen.back(), "DELETE /v1.47/containers/refused?v=false&force=true&link=false");

  // Broken off after some output.
  PeerReply broken = FakeEngine::logs({log_frame(1, "abc"), log_frame(1, "de")});
  broken.cut_off = true;
  fake_.serve_run("python:3.11-alpine", "broken", broken, FakeEngine::exited(0));
  outcome = run({{"command", "x"}});
  EXPECT_EQ(
      outcome.content.rfind("Exit code: 0\n\nabcde\n[Log error: Docker Engine connection error (" +
                                fake_.socket_path() + "): the reply broke off (",
                            0),
      0u)
      << outcome.content;

  // Cut as well: the failure line still shows, ahead of the note.
  PeerReply long_broken = FakeEngine::long_logs(kMaxToolAnswerBytes + 1);
  long_broken.cut_off = true;
  fake_.serve_run("python:3.11-alpine", "long-broken", long_broken, FakeEngine::exited(0));
  outcome = run({{"command", "x"}});
  const std::string head = "Exit code: 0\n\n" + std::string(kMaxToolAnswerBytes, 'x') +
                           "...\n[Log error: Docker Engine connection error (" +
                           fake_.socket_path() + "): the reply broke off (";
  const std::string tail = ")]" + cut_note(kMaxToolAnswerBytes + 1).substr(3);
  EXPECT_TRUE(outcome.content.starts_with(head) && outcome.content.ends_with(tail))
      << ends_of(outcome.content);
  EXPECT_FALSE(outcome.failed);
}

// Output past the answer cap is cut on a character boundary, trimmed at its start, and ends
// with a note of its whole length, whatever the exit status says; at the cap it is whole.
TEST_F(DockerRun, LongOutputIsCutAtTheCap) {
  constexpr auto kCap = static_cast<std::uint32_t>(kMaxToolAnswerBytes);
  const std::string xs(kCap, 'x');
  struct Case {
    const char* name;
    std::string first;  // the first write, which `filler` bytes of 'x' follow
    std::uint32_t filler;
    std::vector<std::string> rest;
    PeerReply wait;
    std::string content;
  };
  const Case cases[] = {
      {"at the cap", log_header(1, kCap), kCap, {}, FakeEngine::exited(0), "Exit code: 0\n\n" + xs},
      {"one over",
       log_header(1, kCap + 1),
       kCap + 1,
       {},
       FakeEngine::exited(0),
       "Exit code: 0\n\n" + xs + cut_note(kCap + 1)},
      {"a character across the cut",
       log_header(1, kCap - 1),
       kCap - 1,
       {log_frame(2, "\xC3\xA9")},
       FakeEngine::exited(3),
       "Exit code: 3\n\n" + xs.substr(1) + cut_note(kCap + 1)},
      {"white space ahead, the wait failed",
       log_frame(1, "\n \n") + log_header(1, kCap),
       kCap,
       {},
       FakeEngine::error(404, "No such container: c"),
       "Failed to wait for container: Docker responded with status code 404: No such container: "
       "c\n\n" +
           xs.substr(3) + cut_note(kCap + 3)},
  };
  int n = 0;
  for (const auto& c : cases) {
    std::vector<std::string> frames = {c.first};
    frames.insert(frames.end(), c.rest.begin(), c.rest.end());
    PeerReply logs = FakeEngine::logs(frames);
    logs.filler = c.filler;
    fake_.serve_run("python:3.11-alpine", "long" + std::to_string(n++), logs, c.wait);
    const Outcome outcome = run({{"command", "x"}});
    EXPECT_TRUE(outcome.content == c.content) << c.name << ": " << ends_of(outcome.content);
    EXPECT_EQ(outcome.failed, !c.content.starts_with("Exit code: 0\n")) << c.name;
  }
}

// However long the output, a run holds no more than a few times what its answer shows: the
// followed stream and the log read again keep only that much and count the rest.
TEST_F(DockerRun, LongOutputIsNeverHeldWhole) {
  // Big buffers are mapped whatever this process did before, so that freeing them shows.
  mallopt(M_MMAP_THRESHOLD, 256 << 10);
  constexpr std::uint32_t kOutput = 256u << 20;
  struct Case {
    const char* name;
    PeerReply logs;
    std::optional<PeerReply> reread;  // none: the same as `logs`
    long long code;
  };
  const Case cases[] = {
      {"the followed stream", FakeEngine::long_logs(kOutput), std::nullopt, 0},
      {"the log read again", FakeEngine::logs({log_frame(1, "x")}), FakeEngine::long_logs(kOutput),
       137},
  };
  const std::string shown(kMaxToolAnswerBytes, 'x');
  int n = 0;
  for (const auto& c : cases) {
    fake_.serve_run("python:3.11-alpine", "huge" + std::to_string(n++), c.logs,
                    FakeEngine::exited(c.code), c.reread);
    ContentItem item;
    const auto growth = peak_growth([&] {
      item = execute_docker_run(engine_, {"call-7", "docker_run", {{"command", "x"}}, std::nullopt},
                                std::nullopt);
    });
    if (!growth) GTEST_SKIP() << "the peak resident size cannot be restarted here";
    const auto& result = std::get<ToolResultContent>(item);
    EXPECT_TRUE(result.content ==
                fmt::format("Exit code: {}\n\n{}{}", c.code, shown, cut_note(kOutput)))
        << c.name << ": " << ends_of(result.content);
    EXPECT_EQ(result.is_error.has_value(), c.code != 0) << c.name;
    EXPECT_LT(*growth, std::size_t{64} << 20)
        << c.name << ": the peak grew by " << (*growth >> 20) << " MiB";
  }
}

TEST_F(DockerRun, CreateAndStartFailures) {
  fake_.enqueue("/images/python:3.11-alpine/json", PeerReply::json(200, "{}"));
  fake_.enqueue("/containers/create",
                FakeEngine::error(409, "Conflict. The container name is already in use"));
  Outcome outcome = run({{"command", "x"}});
  EXPECT_EQ(outcome.content,
            "Failed to create container: Docker responded with status code 409: Conflict. The "
            "container name is already in use");
  EXPECT_TRUE(outcome.failed);
  EXPECT_EQ(fake_.requests().size(), 2u);

  // A container whose start failed is removed, not left behind.
  fake_.enqueue("/images/python:3.11-alpine/json", PeerReply::json(200, "{}"));
  fake_.enqueue("/containers/create", PeerReply::json(201, R"({"Id":"nostart"})"));
  fake_.enqueue("/containers/nostart/start",
                FakeEngine::error(400, "failed to create shim task: chdir: not a directory"));
  fake_.enqueue("/containers/nostart", FakeEngine::no_content());
  outcome = run({{"command", "x"}});
  EXPECT_EQ(outcome.content,
            "Failed to start container: Docker responded with status code 400: failed to create "
            "shim task: chdir: not a directory");
  EXPECT_TRUE(outcome.failed);
  EXPECT_EQ(lines().back(), "DELETE /v1.47/containers/nostart?v=false&force=true&link=false");
}

TEST_F(DockerRun, AbsentImageIsPulledFirst) {
  // Whatever makes the inspect fail, the image counts as absent.
  fake_.enqueue("/images/python:3.11-alpine/json", FakeEngine::error(500, "inspect trouble"));
  // Items cut across writes, an "error" of null among them.
  fake_.enqueue("/images/create",
                FakeEngine::streamed({"{\"status\":\"Pulling from library/python\",\"id\":\"3.",
                                      "11-alpine\"}\r\n{\"status\":\"Downloading\",\"error\":null,"
                                      "\"progressDetail\":{\"current\":1}}",
                                      "\r\n{\"status\":\"Digest: sha256:ab\"}\r\n"}));
  fake_.serve_run("python:3.11-alpine", "pulled", FakeEngine::logs({log_frame(1, "ok")}),
                  FakeEngine::exited(0));
  // serve_run queued a second inspect reply, which this run does not use.
  const Outcome outcome = run({{"command", "x"}});
  EXPECT_EQ(outcome.content, "Exit code: 0\n\nok");
  const auto seen = fake_.requests();
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen[1].method + " " + seen[1].target,
            "POST /v1.47/images/create?fromImage=python%3A3.11-alpine&fromSrc=&repo=&tag=&"
            "platform=");
  EXPECT_EQ(seen[2].path, "/v1.47/containers/create");
}

// The request heads exactly as they came over the socket, each answered with a 404 (the peer
// library drops a header with an empty value, which is what this is for).
std::vector<std::string> raw_heads(const std::string& socket_path, int count,
                                   const std::function<void()>& client) {
  const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
  EXPECT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(::listen(listener, 4), 0);
  std::vector<std::string> heads;
  std::thread server([&] {
    for (int i = 0; i < count; ++i) {
      const int connection = ::accept(listener, nullptr, nullptr);
      std::string head;
      char buffer[4096];
      while (head.find("\r\n\r\n") == std::string::npos) {
        const ssize_t got = ::read(connection, buffer, sizeof buffer);
        if (got <= 0) break;
        head.append(buffer, static_cast<std::size_t>(got));
      }
      heads.push_back(head);
      const std::string reply =
          "HTTP/1.1 404 Not Found\r\nContent-Type: application/json\r\nContent-Length: 20\r\n"
          "Connection: close\r\n\r\n{\"message\":\"absent\"}";
      (void)::write(connection, reply.data(), reply.size());
      ::close(connection);
    }
  });
  client();
  server.join();
  ::close(listener);
  return heads;
}

TEST_F(DockerRun, PullSendsAnEmptyRegistryAuth) {
  testing::TempDir dir;
  const std::string socket = (dir / "raw.sock").string();
  EngineClient engine(socket);
  const auto heads = raw_heads(socket, 2, [&] {
    EXPECT_EQ(ensure_image(engine, "alpine:3").error(),
              "Failed to pull image: Docker responded with status code 404: absent");
  });
  ASSERT_EQ(heads.size(), 2u);
  EXPECT_EQ(heads[0].rfind("GET /v1.47/images/alpine:3/json HTTP/1.1\r\n", 0), 0u) << heads[0];
  EXPECT_EQ(heads[1].rfind("POST /v1.47/images/create?fromImage=alpine%3A3&fromSrc=&repo=&tag=&"
                           "platform= HTTP/1.1\r\n",
                           0),
            0u)
      << heads[1];
  EXPECT_NE(heads[1].find("\r\nX-Registry-Auth:\r\n"), std::string::npos) << heads[1];
  EXPECT_NE(heads[1].find("\r\nContent-Type: application/json\r\n"), std::string::npos);
}

// Without a tag the Engine would pull every tag of the image.
TEST_F(DockerRun, PullOfANameWithoutTagAsksForLatest) {
  const std::pair<const char*, const char*> cases[] = {
      {"ubuntu", "fromImage=ubuntu&fromSrc=&repo=&tag=latest&platform="},
      {"localhost:5000/team/app",
       "fromImage=localhost%3A5000%2Fteam%2Fapp&fromSrc=&repo=&tag=latest&platform="},
      {"ghcr.io/o/app:1.2", "fromImage=ghcr.io%2Fo%2Fapp%3A1.2&fromSrc=&repo=&tag=&platform="},
      {"alpine@sha256:0123", "fromImage=alpine%40sha256%3A0123&fromSrc=&repo=&tag=&platform="},
  };
  for (const auto& [image, query] : cases) {
    fake_.enqueue("/images/create", FakeEngine::error(404, "pull access denied"));
    const Outcome outcome = run({{"image", image}, {"command", "x"}});
    EXPECT_EQ(outcome.content,
              "Failed to pull image: Docker responded with status code 404: pull access denied");
    EXPECT_EQ(fake_.requests().back().target, std::string("/v1.47/images/create?") + query);
  }
}

TEST_F(DockerRun, PullFailures) {
  // An item with an "error" ends the pull: later items are not read, nothing is created.
  fake_.enqueue(
      "/images/create",
      FakeEngine::streamed({"{\"status\":\"Pulling\"}\n",
                            "{\"errorDetail\":{\"message\":\"no route\"},\"error\":\"no route\"}\n",
                            "{\"status\":\"never read\"}\n"}));
  Outcome outcome = run({{"command", "x"}});
  EXPECT_EQ(outcome.content, "Failed to pull image: Docker stream error");
  EXPECT_TRUE(outcome.failed);

  fake_.enqueue("/images/create", FakeEngine::streamed({"{\"status\":\"Pulling\"}\n{\"status\""}));
  EXPECT_EQ(run({{"command", "x"}}).content,
            "Failed to pull image: Failed to deserialize JSON: EOF while parsing an object");

  // A pull that outlasts its deadline is abandoned.
  PeerReply hanging = FakeEngine::streamed({"{\"status\":\"Pulling\"}\n", "{}"});
  hanging.piece_delay = 2s;
  fake_.enqueue("/images/create", hanging);
  outcome = run({{"command", "x"}});
  EXPECT_EQ(outcome.content,
            "Timeout pulling image 'python:3.11-alpine'. Please run 'docker pull "
            "python:3.11-alpine' manually first.");
  EXPECT_TRUE(outcome.failed);

  for (const auto& line : lines()) EXPECT_EQ(line.find("/containers/"), std::string::npos) << line;
}

// With the pull's deadline as long as the limit on each reply's head, as the tools have them,
// a pull that hangs meets the pull's deadline, whether the Engine never starts its reply or
// stops in the middle of its progress stream.
TEST_F(DockerRun, HangingPullMeetsThePullDeadline) {
  EngineClient engine(fake_.socket_path(), {.head_timeout = 500ms, .pull_deadline = 500ms});
  PeerReply silent = FakeEngine::streamed({"{\"status\":\"Pulling\"}\n"});
  silent.head_delay = 2s;
  PeerReply stalled = FakeEngine::streamed({"{\"status\":\"Pulling\"}\n", "{}"});
  stalled.piece_delay = 2s;
  for (const PeerReply& reply : {silent, stalled}) {
    fake_.enqueue("/images/create", reply);
    EXPECT_EQ(ensure_image(engine, "python:3.11-alpine").error(),
              "Timeout pulling image 'python:3.11-alpine'. Please run 'docker pull "
              "python:3.11-alpine' manually first.");
  }
}

}  // namespace
}  // namespace tandri::docker
