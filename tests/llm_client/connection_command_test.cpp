/*
 * Runs the test_connection command against an HttpPeer that answers queued replies per path, or
 * against raw sockets. The saved settings decide which provider is probed, what gets logged to
 * stdout and which verdict string comes back. Cloud providers get a small chat request, while
 * local ones get a GET of a model listing. Probe failures come back as "Error: ..." strings in an
 * ok answer; only a failure to load the settings gives a failed answer.
 */
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "app/app_state.h"
#include "database/settings.h"
#include "peers/http_peer.h"
#include "peers/provider_replies.h"
#include "support/app_fixture.h"

namespace tandri {
namespace {

using testing::HttpPeer;
using testing::PeerReply;
using testing::ScopedEnv;
namespace replies = testing::replies;

class TestConnectionTest : public ::testing::Test {
 protected:
  // ASSERT inside a void helper ends only this helper, not the test that called it.
  void save(const Settings& settings) { ASSERT_TRUE(app_.state->db->save_settings(settings).ok()); }

  Settings settings(std::string provider, std::string model, std::string key,
                    std::string base_url) const {
    Settings s;
    s.provider = std::move(provider);
    s.model = std::move(model);
    s.api_key = std::move(key);
    s.base_url = std::move(base_url);
    return s;
  }

  // Runs the command; returns its answer and what it printed.
  std::pair<Answer, std::string> run() {
    ::testing::internal::CaptureStdout();
    // Stdout is captured around the call, so the command's log lines come back alongside its
    // answer.
    Answer answer = app_.call("test_connection");
    return {std::move(answer), ::testing::internal::GetCapturedStdout()};
  }

  // Expects ok even for failed probes, because those are reported as "Error: ..." strings. A
  // non-string value is dumped so a mismatch still prints something readable.
  std::string verdict() {
    auto [answer, printed] = run();
    EXPECT_TRUE(answer.ok) << answer.value;
    return answer.value.is_string() ? answer.value.get<std::string>() : answer.value.dump();
  }

  testing::AppFixture app_;
  // Declared after app_ because it uses app_.dir(); the config folder is placed inside the
  // fixture's directory.
  ScopedEnv config_{"XDG_CONFIG_HOME", (app_.dir() / "config").c_str()};
  HttpPeer peer_;
};

TEST_F(TestConnectionTest, CloudProviderThatAnswers) {
  save(settings("openai", "gpt-4o", "sk-live-0123456789", peer_.url()));
  peer_.enqueue("/v1/chat/completions", PeerReply::json(200, replies::openai_whole("")));
  auto [answer, printed] = run();
  ASSERT_TRUE(answer.ok);
  EXPECT_EQ(answer.value, "success");
  // The key "sk-live-0123456789" is 18 characters long. Only that length is logged, never the
  // key's characters.
  EXPECT_EQ(printed,
            "[test_connection] model: gpt-4o\n"
            "[test_connection] base_url: " +
                peer_.url() +
                "\n"
                "[test_connection] api_key length: 18\n"
                "[test_connection] provider: openai\n"
                "[test_connection] is_local_provider: false, allows_empty_api_key: false\n");
  EXPECT_EQ(printed.find("0123"), std::string::npos) << "no character of the key is printed";

  const auto request = peer_.last_request();
  EXPECT_EQ(request.header("Authorization"), "Bearer sk-live-0123456789");
  // A non-streamed chat request of 10 completion tokens with the single user message "Hi".
  EXPECT_EQ(request.body,
            R"({"max_completion_tokens":10,"messages":[{"content":"Hi","role":"user"}],)"
            R"("model":"gpt-4o","stream":false})");
}

TEST_F(TestConnectionTest, ProviderThatRefusesTheKey) {
  save(settings("openai", "gpt-4o", "sk-bad", peer_.url()));
  peer_.enqueue("/v1/chat/completions",
                PeerReply::json(401, std::string(replies::kOpenAIAuthError)));
  // The verdict wraps the provider's raw error body.
  EXPECT_EQ(verdict(), "Error: API error: " + std::string(replies::kOpenAIAuthError));
}

TEST_F(TestConnectionTest, AnthropicGoesThroughItsOwnClient) {
  save(settings("anthropic", "claude-sonnet-4-20250514", "sk-ant", peer_.url()));
  // Two replies are queued, so the first verdict sees success and the second, a fresh request,
  // sees the 401.
  peer_.enqueue("/v1/messages", PeerReply::json(200, replies::anthropic_whole("Hello")));
  peer_.enqueue("/v1/messages", PeerReply::json(401, std::string(replies::kAnthropicAuthError)));
  EXPECT_EQ(verdict(), "success");
  const auto request = peer_.last_request();
  EXPECT_EQ(request.header("x-api-key"), "sk-ant");
  EXPECT_EQ(request.header("anthropic-version"), "2023-06-01");
  EXPECT_EQ(request.body, R"({"model":"claude-sonnet-4-20250514","max_tokens":10,)"
                          R"("messages":[{"role":"user","content":"Hi"}],"stream":false})");
  EXPECT_EQ(verdict(), "Error: API error: " + std::string(replies::kAnthropicAuthError));
}

TEST_F(TestConnectionTest, NoKeyWhereOneIsNeeded) {
  save(settings("anthropic", "claude-sonnet-4-20250514", "", peer_.url()));
  auto [answer, printed] = run();
  // Without a key for a provider that needs one, the command answers before sending any request.
  EXPECT_EQ(answer.value, "No API key configured");
  EXPECT_NE(printed.find("is_local_provider: false, allows_empty_api_key: false\n"),
            std::string::npos);
  EXPECT_TRUE(peer_.requests().empty());
}

TEST_F(TestConnectionTest, KeyFromTheProviderKeysIsUsed) {
  // The empty api_key is filled from provider_keys. "gsk-123" is 7 characters, and the
  // "/openai/v1" base path is kept in the endpoint.
  Settings s = settings("groq", "llama-3.3-70b", "", peer_.url() + "/openai/v1");
  s.provider_keys = {{"groq", "gsk-123"}};
  save(s);
  peer_.enqueue("/openai/v1/chat/completions", PeerReply::json(200, replies::openai_whole("x")));
  auto [answer, printed] = run();
  EXPECT_EQ(answer.value, "success");
  EXPECT_NE(printed.find("api_key length: 7\n"), std::string::npos);
  EXPECT_EQ(peer_.last_request().header("Authorization"), "Bearer gsk-123");
}

TEST_F(TestConnectionTest, LocalServerFound) {
  // A local provider is probed with GET /v1/models and no Authorization header, even though a key
  // is saved.
  save(settings("ollama", "llama3:8b", "sk-never-sent", peer_.url()));
  peer_.enqueue("/v1/models", PeerReply::json(200, R"({"object":"list","data":[]})"));
  EXPECT_EQ(verdict(), "success");
  ASSERT_EQ(peer_.requests().size(), 1u);
  EXPECT_EQ(peer_.last_request().method, "GET");
  EXPECT_FALSE(peer_.last_request().header("Authorization"));
}

TEST_F(TestConnectionTest, LocalServerNotFound) {
  save(settings("lm-studio", "qwen2.5-7b", "", testing::closed_port_url()));
  EXPECT_EQ(verdict(), "Error: Cannot connect to local service, please ensure it is running");
}

TEST_F(TestConnectionTest, InferredLocalProviderFromTheModel) {
  // An empty provider with the model "qwen2.5:7b" is taken as ollama and probed at /api/tags.
  save(settings("", "qwen2.5:7b", "", peer_.url()));
  peer_.enqueue("/api/tags", PeerReply::json(200, R"({"models":[]})"));
  auto [answer, printed] = run();
  EXPECT_EQ(answer.value, "success");
  EXPECT_NE(printed.find("provider: ollama\n"), std::string::npos);
}

TEST_F(TestConnectionTest, KnownProviderIsTestedAsItselfNotByItsModel) {
  // A Claude model served through Groq's OpenAI-compatible endpoint.
  save(settings("groq", "claude-3-haiku", "gsk", peer_.url()));
  peer_.enqueue("/v1/chat/completions", PeerReply::json(200, replies::openai_whole("x")));
  EXPECT_EQ(verdict(), "success");
  EXPECT_EQ(peer_.last_request().target, "/v1/chat/completions");
}

TEST_F(TestConnectionTest, ServerThatAnsweredWithAnErrorIsNotRetriedAsLocal) {
  // Any HTTP reply, even a 500, is final: the queued /v1/models reply is never requested.
  save(settings("custom", "my-model", "", peer_.url()));
  peer_.enqueue("/v1/chat/completions", PeerReply::text(500, "upstream failed"));
  peer_.enqueue("/v1/models", PeerReply::json(200, "{}"));
  EXPECT_EQ(verdict(), "Error: API error: upstream failed");
  EXPECT_EQ(peer_.requests().size(), 1u);
}

// A server that hangs up on every POST without a reply and answers every GET with 200.
class HangsUpOnPosts {
 public:
  // port_ is handed to bound_socket and later read by url(). Each connection is read once,
  // answered only if it starts with "GET", then closed.
  HangsUpOnPosts() {
    listener_ = testing::bound_socket(true, port_);
    thread_ = std::thread([this] {
      while (true) {
        // After the destructor shuts down and closes the listener, accept fails and the loop ends,
        // so join() returns.
        const int connection = ::accept(listener_, nullptr, nullptr);
        if (connection < 0) return;
        char buffer[4096];
        const auto got = ::read(connection, buffer, sizeof buffer);
        // At least four bytes must have arrived before the first three are compared.
        if (got > 3 && std::string_view(buffer, 3) == "GET") {
          const std::string_view reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}";
          (void)!::write(connection, reply.data(), reply.size());
        }
        ::close(connection);
      }
    });
  }
  ~HangsUpOnPosts() {
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
};

// A POST that gets no reply at all falls back to the local check, whose GET succeeds. A refused
// connection instead ends in an HTTP error naming the chat URL.
TEST_F(TestConnectionTest, NoAnswerFallsBackToTheLocalCheck) {
  HangsUpOnPosts server;
  save(settings("custom", "my-model", "", server.url()));
  EXPECT_EQ(verdict(), "success");

  const std::string base = testing::closed_port_url();
  save(settings("custom", "my-model", "", base));
  EXPECT_EQ(verdict(),
            "Error: HTTP error: error sending request for url (" + base + "/v1/chat/completions)");
}

TEST_F(TestConnectionTest, MinimaxIsUnsupported) {
  save(settings("minimax", "MiniMax-M1", "mm-key", peer_.url()));
  // This provider is rejected before any request is sent.
  EXPECT_EQ(verdict(), "Error: Unsupported provider: Minimax");
  EXPECT_TRUE(peer_.requests().empty());
}

TEST_F(TestConnectionTest, SettingsThatCannotBeLoaded) {
  // Once the database is poisoned, loading the settings fails first. The answer is a failure
  // carrying {"message":"Lock error"}, and nothing is logged.
  app_.state->db->poison_for_testing();
  auto [answer, printed] = run();
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.value, (ordered_json{{"message", "Lock error"}}));
  EXPECT_EQ(printed, "");
}

}  // namespace
}  // namespace tandri
