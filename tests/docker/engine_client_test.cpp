/*
 * Tests EngineClient against a FakeEngine on a local socket: each test queues canned replies by
 * path, sends requests, then checks what the fake recorded or the error text the client produced.
 * Paths go out with a version prefix, and a too-new refusal leads to one retry with the engine's
 * own version, which later calls then keep. Other tests cover failure texts, a timeout on the
 * reply head but not on a streamed body, missing and forbidden sockets, and how engine_path_part
 * encodes path pieces.
 */
#include "tools/docker/engine_client.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "peers/fake_engine.h"
#include "support/temp_dir.h"

namespace tandri::docker {
namespace {

using testing::FakeEngine;
using testing::PeerReply;
using namespace std::chrono_literals;

// Only the path is set, so every other field keeps its default; the first test shows that default
// goes out as GET.
EngineRequest get(std::string path) {
  EngineRequest request;
  request.path = std::move(path);
  return request;
}

TEST(EngineClient, SendsVersionedPathQueryAndJsonContentType) {
  FakeEngine fake;
  fake.enqueue("/containers/json", PeerReply::json(200, "[]"));
  EngineClient engine(fake.socket_path());
  EngineRequest request = get("/containers/json");
  // Query pairs keep their order in the target. Braces, colon and slash are percent-encoded and a
  // space becomes '+', so the empty value still yields "tag=".
  request.query = {{"all", "false"}, {"filters", "{}"}, {"tag", ""}, {"fromImage", "a b:c/d"}};
  ASSERT_TRUE(engine.send_json(request).ok());

  const auto seen = fake.requests().at(0);
  EXPECT_EQ(seen.method, "GET");
  EXPECT_EQ(seen.target,
            "/v1.47/containers/json?all=false&filters=%7B%7D&tag=&fromImage=a+b%3Ac%2Fd");
  EXPECT_EQ(seen.header("Content-Type"), "application/json");
  // send_json sets the JSON content type even though the body is empty.
  EXPECT_EQ(seen.body, "");
}

// Debian 12's dockerd speaks 1.41 and refuses 1.47 outright.
TEST(EngineClient, AnEngineThatFindsTheVersionTooNewIsAskedAgainWithItsOwn) {
  // Two replies are queued but three requests are recorded: the first attempt at 1.47 is refused
  // and repeated at 1.41.
  FakeEngine fake("1.41");
  fake.enqueue("/_ping", PeerReply::text(200, "OK"));
  fake.enqueue("/_ping", PeerReply::text(200, "OK"));
  EngineClient engine(fake.socket_path());
  auto first = engine.send(get("/_ping"));
  ASSERT_TRUE(first.ok()) << first.error().display();
  EXPECT_EQ(*first, "OK");
  ASSERT_TRUE(engine.send(get("/_ping")).ok());
  // The learned version sticks, so the second send goes straight to 1.41 with no retry.
  EXPECT_EQ(engine.api_version(), "1.41");
  EXPECT_EQ(fake.request_lines(),
            (std::vector<std::string>{"GET /v1.47/_ping", "GET /v1.41/_ping", "GET /v1.41/_ping"}));
}

TEST(EngineClient, OtherRefusalsAreNotRetried) {
  FakeEngine fake;
  // The wording matches a too-new refusal, but it names no usable version, so the client returns a
  // failure instead of retrying.
  fake.enqueue("/x", FakeEngine::error(400,
                                       "client version 1.47 is too new. Maximum supported "
                                       "API version is nonsense"));
  fake.enqueue("/y", FakeEngine::error(400, "bad parameter"));
  EngineClient engine(fake.socket_path());
  EXPECT_FALSE(engine.send(get("/x")).ok());
  EXPECT_FALSE(engine.send(get("/y")).ok());
  // Exactly two requests show that neither failure was sent a second time.
  EXPECT_EQ(fake.requests().size(), 2u);
}

TEST(EngineClient, FailureTexts) {
  FakeEngine fake;
  fake.enqueue("/a", FakeEngine::error(404, "No such image: x"));
  fake.enqueue("/b", PeerReply::text(500, "plain trouble"));
  // A status of 200 with a truncated body makes send_json fail while parsing.
  fake.enqueue("/c", PeerReply::json(200, "{\"Id\":"));
  PeerReply slow = PeerReply::json(200, "{}");
  slow.head_delay = 1500ms;
  fake.enqueue("/d", slow);
  // The 1500ms head delay on /d exceeds the 300ms head_timeout, so that call ends in a timeout.
  EngineClient engine(fake.socket_path(), {.head_timeout = 300ms});

  EXPECT_EQ(engine.send(get("/a")).error().display(),
            "Docker responded with status code 404: No such image: x");
  EXPECT_EQ(engine.send(get("/b")).error().display(),
            "Docker responded with status code 500: plain trouble");
  // rfind at position 0 checks only the prefix, because the parser's detail follows it.
  EXPECT_EQ(engine.send_json(get("/c")).error().display().rfind("Failed to deserialize JSON: ", 0),
            0u);
  EXPECT_EQ(engine.send(get("/d")).error().display(), "Timeout error");
}

TEST(EngineClient, ReachingNoEngineSaysWhere) {
  testing::TempDir dir;
  // Nothing listens at this path inside a fresh temp dir.
  const std::string socket = (dir / "docker.sock").string();
  EXPECT_EQ(EngineClient(socket).send(get("/_ping")).error().display(),
            "Docker Engine connection error (" + socket +
                "): no socket there; is the Docker daemon running?");
}

// What a user outside the docker group sees: the socket is there but not theirs.
TEST(EngineClient, SocketWithoutPermissionSuggestsTheDockerGroup) {
  FakeEngine fake;
  const std::filesystem::path socket = fake.socket_path();
  // The directory keeps search permission for group and others, so another user gets as far as the
  // 0600 socket and is refused there rather than finding no socket.
  std::filesystem::permissions(socket.parent_path(), std::filesystem::perms::owner_all |
                                                         std::filesystem::perms::group_exec |
                                                         std::filesystem::perms::others_exec);
  std::filesystem::permissions(
      socket, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  const std::string expected = "Docker Engine connection error (" + socket.string() +
                               "): permission denied; the user may need to join the docker group";
  if (::geteuid() != 0) {
    EXPECT_EQ(EngineClient(socket).send(get("/_ping")).error().display(), expected);
    return;
  }
  // Root may use any socket: the request is made by a child that has become nobody.
  int pipe_fds[2];
  // The pipe carries the child's error text back to the parent.
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    std::string text = "could not become nobody";
    // The group is dropped before the user, since a process that has already given up root can no
    // longer change its group.
    if (::setgid(65534) == 0 && ::setuid(65534) == 0) {
      text = EngineClient(socket).send(get("/_ping")).error().display();
    }
    (void)::write(pipe_fds[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string text;
  char buffer[512];
  // Reads until EOF, which arrives once the child exits and its write end closes.
  for (ssize_t got; (got = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, got);
  ::close(pipe_fds[0]);
  ::waitpid(child, nullptr, 0);
  EXPECT_EQ(text, expected);
  // A refused connection never reaches the fake, so it records no request.
  EXPECT_TRUE(fake.requests().empty());
}

TEST(EngineClient, StreamedBodyIsNotTimedButItsHeadIs) {
  FakeEngine fake;
  PeerReply slow = FakeEngine::streamed({"a", "b", "c"});
  // The pieces come 400ms apart, longer than the 300ms head_timeout, so success shows the timeout
  // stops applying once the head has arrived.
  slow.piece_delay = 400ms;
  fake.enqueue("/s", slow);
  EngineClient engine(fake.socket_path(), {.head_timeout = 300ms});
  std::string body;
  auto streamed = engine.stream(get("/s"), [&](std::string_view piece) {
    body.append(piece);
    // Returning true asks for the stream to continue.
    return true;
  });
  ASSERT_TRUE(streamed.ok()) << streamed.error().display();
  EXPECT_EQ(body, "abc");
}

TEST(EnginePathPart, KeepsImageReferencesAndEncodesTheRest) {
  // Image-reference characters such as ':', '@', '/', '.', '_' and '~' stay as they are, while
  // '?', '#', space and '%' are encoded, with space as %20 rather than the '+' used in queries.
  // Only whole "." and ".." segments are encoded, so "..." stays.
  const std::pair<const char*, const char*> cases[] = {
      {"python:3.11-alpine", "python:3.11-alpine"},
      {"ghcr.io/owner/app@sha256:ab12", "ghcr.io/owner/app@sha256:ab12"},
      {"localhost:5000/x_y.z~", "localhost:5000/x_y.z~"},
      {"a?b#c d%", "a%3Fb%23c%20d%25"},
      {"../containers/x", "%2E%2E/containers/x"},
      {"a/./b/..", "a/%2E/b/%2E%2E"},
      {"...", "..."},
  };
  for (const auto& [text, encoded] : cases) EXPECT_EQ(engine_path_part(text), encoded) << text;
}

}  // namespace
}  // namespace tandri::docker
