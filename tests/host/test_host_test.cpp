/*
 * Drives TestHost in two ways: in process, through a fixture that starts it on a fresh data folder
 * and a tiny web root, and as a separate program started with fork and exec. For the program, the
 * "LISTENING port token" line it prints is read from a pipe. The in-process cases check token
 * refusal, invoke answers and bad bodies, deep nesting and lone surrogates, the order of streamed
 * events, and page serving with the injected script. The program cases check startup and SIGTERM,
 * and that a task left running by a killed copy is failed at the next lone start.
 */
#include "test_host.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "app/run.h"
#include "peers/http_peer.h"
#include "support/temp_dir.h"

namespace tandri::testhost {
namespace {

using tandri::testing::ScopedEnv;
using tandri::testing::TempDir;

// The module script sits in the head, so injection must land before it and not before "</head>".
constexpr char kIndexHtml[] =
    "<!doctype html><html><head><title>t</title>"
    "<script type=\"module\" crossorigin src=\"/assets/index.js\"></script></head>"
    "<body><div id=\"root\"></div></body></html>";

// A host on a fresh data folder with a tiny built page.
class HostFixture : public ::testing::Test {
 protected:
  // Members are set up before this body runs, so build_app_state already sees XDG_DATA_HOME
  // pointing at data_. The web files are written before the host starts.
  void SetUp() override {
    std::filesystem::create_directories(web_ / "assets");
    std::ofstream(web_ / "index.html") << kIndexHtml;
    std::ofstream(web_ / "assets" / "index.js") << "console.log('page');";
    auto state = build_app_state();
    ASSERT_TRUE(state.ok()) << state.error();
    // Port 0 lets the system pick a free port, which start() reports back.
    host_ = std::make_unique<TestHost>(std::move(*state),
                                       HostOptions{0, web_.path(), {"/tmp/one", "/tmp/two"}});
    auto port = host_->start();
    ASSERT_TRUE(port.ok()) << port.error();
    port_ = *port;
    client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
  }

  httplib::Result invoke(const std::string& body, const std::string& token) {
    httplib::Headers headers;
    // An empty token sends no header at all, which is how the missing-token case is exercised.
    if (!token.empty()) headers.emplace("X-Tandri-Token", token);
    return client_->Post("/invoke", headers, body, "application/json");
  }

  TempDir data_;
  // Declared after data_ because its value is data_.path(); members are initialized in declaration
  // order.
  ScopedEnv xdg_{"XDG_DATA_HOME", data_.path().c_str()};
  TempDir web_;
  std::unique_ptr<TestHost> host_;
  int port_ = 0;
  std::unique_ptr<httplib::Client> client_;
};

TEST_F(HostFixture, InvokeAndEventsRefuseCallsWithoutTheToken) {
  // A wrong token of the right length reaches the byte comparison, while substr(1) is one digit
  // short and fails on length.
  const std::string wrong = std::string(host_->token().size(), '0');
  for (const std::string& token : {std::string(), wrong, host_->token().substr(1)}) {
    auto res = invoke(R"({"cmd":"get_platform"})", token);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 401) << "token '" << token << "'";
  }
  auto events = client_->Get("/events?token=" + wrong);
  ASSERT_TRUE(events);
  EXPECT_EQ(events->status, 401);
  // No header and no query parameter, so the dialog route refuses too.
  auto dialog = client_->Get("/dialog");
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->status, 401);
}

TEST_F(HostFixture, InvokeAnswersAsThePageReceives) {
  struct Case {
    std::string body;
    std::string answer;
  };
  // The first two cases show that omitting args answers the same as passing an empty object.
  const Case cases[] = {
      {R"({"cmd":"get_platform","args":{}})", R"({"ok":"linux"})"},
      {R"({"cmd":"get_platform"})", R"({"ok":"linux"})"},
      {R"({"cmd":"nope","args":{}})", R"({"err":"Command nope not found"})"},
  };
  for (const auto& c : cases) {
    auto res = invoke(c.body, host_->token());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, c.answer) << c.body;
  }
  // The token also works as a query parameter, for callers that cannot set headers.
  auto res = client_->Post("/invoke?token=" + host_->token(), R"({"cmd":"get_platform"})",
                           "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, R"({"ok":"linux"})");
}

TEST_F(HostFixture, MalformedInvokeBodiesAreBadRequests) {
  // "" and "{" fail to parse, "[]" is not an object, the fourth lacks cmd, and the fifth has a
  // numeric cmd.
  for (const char* body : {"", "{", "[]", R"({"args":{}})", R"({"cmd":5})"}) {
    auto res = invoke(body, host_->token());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 400) << body;
  }
}

// Arguments nested 200,000 levels deep once crashed the host as they were copied; now they
// are refused like any body that is no JSON.
TEST_F(HostFixture, ArgumentsNestedTooDeepAreRefused) {
  // The prefix before the brackets is 37 characters long, so the column 292 in the expected
  // message is the 255th '['. The parser stops well inside the run of 400,000 brackets.
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  auto res = invoke(R"({"cmd":"create_task","args":{"title":)" + deep + "}}", host_->token());
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 400);
  EXPECT_EQ(res->body,
            R"({"error":"body is not JSON: recursion limit exceeded at line 1 column 292"})");
}

// The page cut a title through an emoji: the half character becomes U+FFFD and the call goes
// through, rather than the whole call being refused.
TEST_F(HostFixture, HalfACharacterInAnArgumentBecomesAReplacementCharacter) {
  // The title holds a lone high surrogate. The description holds a valid pair followed by a lone
  // low surrogate.
  auto res = invoke(
      R"({"cmd":"create_task","args":{"title":"ab\ud83d...","description":"x \ud83d\udc33 \udc33"}})",
      host_->token());
  ASSERT_TRUE(res);
  ASSERT_EQ(res->status, 200) << res->body;
  const json task = json::parse(res->body)["ok"];
  // EF BF BD is the UTF-8 form of U+FFFD, which stands in for the lone half.
  EXPECT_EQ(task["title"], "ab\xEF\xBF\xBD...");
  // The valid pair is kept as its four-byte UTF-8 form, and only the trailing lone half becomes
  // U+FFFD.
  EXPECT_EQ(task["description"], "x \xF0\x9F\x90\xB3 \xEF\xBF\xBD");
}

TEST_F(HostFixture, EventsStreamEveryWindowEvent) {
  std::mutex mutex;
  std::condition_variable changed;
  std::string received;
  std::atomic<bool> done = false;
  std::thread reader([&] {
    httplib::Client sse("127.0.0.1", port_);
    // Returning false once done is set tells httplib to stop reading, so the reader can finish.
    sse.Get("/events?token=" + host_->token(), [&](const char* data, size_t size) {
      std::lock_guard lock(mutex);
      received.append(data, size);
      changed.notify_all();
      return !done.load();
    });
  });
  {
    // The stream says hello once it is subscribed; events sent after that reach it.
    std::unique_lock lock(mutex);
    // Waiting for ": open" means the stream is already subscribed, so the events emitted next
    // cannot be missed.
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10),
                                 [&] { return received.find(": open") != std::string::npos; }));
  }
  ordered_json payload = {{"type", "text"}, {"content", "line one\nline two"}};
  EXPECT_TRUE(host_->events()->emit("agent-event", payload));
  EXPECT_TRUE(host_->events()->emit("chat-stream", {{"text", "hi"}, {"done", false}}));
  // The newline in content is escaped in the JSON, so each event stays on one "data:" line
  // followed by a blank line.
  const std::string first =
      R"(data: {"event":"agent-event","payload":{"type":"text","content":"line one\nline two"}})"
      "\n\n";
  const std::string second = R"(data: {"event":"chat-stream","payload":{"text":"hi","done":false}})"
                             "\n\n";
  {
    std::unique_lock lock(mutex);
    EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] {
      return received.find(second) != std::string::npos;
    })) << received;
    // Both events arrive, in the order they were emitted.
    EXPECT_LT(received.find(first), received.find(second));
  }
  // done is set before stop(), so the reader's callback refuses further data as the stream closes
  // and join() returns.
  done = true;
  host_->stop();
  reader.join();
}

TEST_F(HostFixture, ServesThePageWithTheShellGlobalInjected) {
  auto page = client_->Get("/?token=" + host_->token());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  auto injected = page->body.find("<script src=\"/__tandri_host.js\"></script>");
  ASSERT_NE(injected, std::string::npos) << page->body;
  // The injected tag precedes the page's own module script.
  EXPECT_LT(injected, page->body.find("<script type=\"module\""));
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");

  auto script = client_->Get("/__tandri_host.js");
  ASSERT_TRUE(script);
  EXPECT_EQ(script->get_header_value("Content-Type"), "text/javascript");
  EXPECT_NE(script->body.find("window.__TANDRI__"), std::string::npos);
  EXPECT_EQ(script->body.find(host_->token()), std::string::npos);

  auto module = client_->Get("/assets/index.js");
  ASSERT_TRUE(module);
  EXPECT_EQ(module->body, "console.log('page');");
  EXPECT_EQ(module->get_header_value("Content-Type"), "text/javascript");

  // A missing file, two paths that climb with "..", and a directory all answer 404.
  for (const char* path : {"/missing.js", "/../etc/passwd", "/assets/../../x", "/assets"}) {
    auto res = client_->Get(path);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404) << path;
  }

  httplib::Headers headers = {{"X-Tandri-Token", host_->token()}};
  auto dialog = client_->Get("/dialog", headers);
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->body, R"(["/tmp/one","/tmp/two"])");
}

// The program itself: announces its port and token, serves, and ends on SIGTERM.
TEST(TestHostProgram, AnnouncesItselfAndServes) {
  TempDir data;
  TempDir web;
  std::ofstream(web / "index.html") << kIndexHtml;
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  // In the child, stdout goes to the pipe and XDG_DATA_HOME to the temp folder before exec.
  // _exit(127) leaves the child if exec fails without running the parent's cleanup.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    execl(TANDRI_TEST_HOST_PATH, TANDRI_TEST_HOST_PATH, "--port", "0", "--web-root",
          web.path().c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // The parent closes its copy of the write end, so read() sees end of file if the child exits
  // before printing a line.
  close(out[1]);
  std::string line;
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
  close(out[0]);

  int port = 0;
  char token[65] = {};
  // %64s fits token[65] with its NUL; sscanf returns 2 only when both the port and the token were
  // read.
  ASSERT_EQ(std::sscanf(line.c_str(), "LISTENING %d %64s", &port, token), 2) << line;
  EXPECT_GT(port, 0);
  // 32 characters, matching the hex length new_token produces.
  EXPECT_EQ(std::string(token).size(), 32u);

  httplib::Client client("127.0.0.1", port);
  auto res = client.Post("/invoke", {{"X-Tandri-Token", token}}, R"({"cmd":"get_platform"})",
                         "application/json");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, R"({"ok":"linux"})");
  // Running the program created its database under the XDG data folder.
  EXPECT_TRUE(std::filesystem::exists(data / "quorvel-tandri" / "quorvel-tandri.db"));

  // SIGTERM must end the program with exit status 0, not by the signal.
  kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Starts the program on the current XDG folders; its port and token come back.
struct HostProcess {
  // Stays -1 if pipe() fails; port and token stay 0 and empty when the first line does not parse.
  pid_t pid = -1;
  int port = 0;
  std::string token;
};

// Unlike the test above, the child sets no environment of its own; it inherits the XDG folders the
// caller's ScopedEnv set.
HostProcess start_host_program(const std::filesystem::path& web_root) {
  HostProcess host;
  int out[2];
  if (pipe(out) != 0) return host;
  host.pid = fork();
  if (host.pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    execl(TANDRI_TEST_HOST_PATH, TANDRI_TEST_HOST_PATH, "--port", "0", "--web-root",
          web_root.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  std::string line;
  char c;
  while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
  close(out[0]);
  char token[65] = {};
  if (std::sscanf(line.c_str(), "LISTENING %d %64s", &host.port, token) == 2) host.token = token;
  return host;
}

// A copy of the app killed in the middle of a run: the task it was running is failed by the
// next copy that starts alone, and by no copy that starts while another one still runs.
TEST(TestHostProgram, TasksLeftRunningByAKilledCopyFailAtTheNextStart) {
  // The settings are saved through an in-process app state before the program starts, so the
  // program reads them from the same folders.
  TempDir data, config, web;
  ScopedEnv data_env("XDG_DATA_HOME", data.path().c_str());
  ScopedEnv config_env("XDG_CONFIG_HOME", config.path().c_str());
  tandri::testing::SilentListener provider;  // takes the request and never answers
  {
    auto state = build_app_state();
    ASSERT_TRUE(state) << state.error();
    Settings settings;
    settings.provider = "openai";
    settings.model = "gpt-4o";
    settings.api_key = "k";
    settings.base_url = provider.url();
    ASSERT_TRUE((*state)->db->save_settings(settings));
  }

  const HostProcess host = start_host_program(web.path());
  ASSERT_GT(host.pid, 0);
  ASSERT_FALSE(host.token.empty());
  httplib::Client client("127.0.0.1", host.port);
  const httplib::Headers headers = {{"X-Tandri-Token", host.token}};
  auto created = client.Post("/invoke", headers,
                             R"({"cmd":"create_task","args":{"title":"t","description":"d"}})",
                             "application/json");
  ASSERT_TRUE(created);
  const std::string id = json::parse(created->body)["ok"]["id"];
  // The run waits on the provider: its answer never comes, so the call gives up after 1 s.
  std::jthread run([port = host.port, headers, id] {
    httplib::Client runner("127.0.0.1", port);
    // The one-second read timeout lets this thread finish even though the provider never answers
    // and the program is later killed.
    runner.set_read_timeout(std::chrono::seconds(1));
    runner.Post(
        "/invoke", headers,
        R"({"cmd":"run_task_agent","args":{"request":{"task_id":")" + id + R"(","message":"go"}}})",
        "application/json");
  });

  // Each call builds a fresh app state, and so counts as a copy starting while the program may
  // still run. If building fails, an empty status is returned.
  const auto status_now = [&] {
    auto state = build_app_state();
    EXPECT_TRUE(state) << state.error();
    if (!state) return std::string();
    auto task = (*state)->db->get_task(id);
    return task && *task ? (**task).status : std::string();
  };
  // Polls every 50 ms for up to 20 s until the run shows as "running".
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::string status;
  while ((status = status_now()) != "running" && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // Each look above was a copy starting while the program ran: none failed the live run.
  ASSERT_EQ(status, "running");

  // SIGKILL gives the program no chance to mark its own run; waitpid reaps it before the next
  // look.
  kill(host.pid, SIGKILL);
  int wait_status = 0;
  ASSERT_EQ(waitpid(host.pid, &wait_status, 0), host.pid);
  run.join();
  // This copy starts alone, so it is the one that turns the stranded run into "failed".
  EXPECT_EQ(status_now(), "failed");
}

}  // namespace
}  // namespace tandri::testhost
