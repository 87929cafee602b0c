#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "chat/chat_fixture.h"
#include "test_host.h"

namespace tandri {
namespace {

using testing::PeerReply;
namespace replies = testing::replies;

// The conversation commands and a streamed chat, called as any outside caller would: through
// the test host's /invoke, with the window events read from its /events stream.
class ChatThroughTheHost : public testing::ChatFixture {
 protected:
  void SetUp() override {
    host_ = std::make_unique<testhost::TestHost>(app_.state, testhost::HostOptions{});
    auto port = host_->start();
    ASSERT_TRUE(port.ok()) << port.error();
    port_ = *port;
  }
  void TearDown() override {
    done_ = true;
    host_->stop();
    if (reader_.joinable()) reader_.join();
  }

  // {"ok": value} or {"err": value}, as the host answers.
  json invoke(const json& call) {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(std::chrono::seconds(60));
    auto res = client.Post("/invoke", {{"X-Tandri-Token", host_->token()}}, call.dump(),
                           "application/json");
    if (!res) {
      ADD_FAILURE() << "no answer from the host";
      return nullptr;
    }
    return json::parse(res->body);
  }

  // Starts reading /events; returns once the stream is open.
  void listen() {
    reader_ = std::thread([this] {
      httplib::Client sse("127.0.0.1", port_);
      sse.Get("/events?token=" + host_->token(), [this](const char* data, size_t size) {
        std::lock_guard lock(mutex_);
        received_.append(data, size);
        changed_.notify_all();
        return !done_.load();
      });
    });
    wait_for(": open");
  }

  bool wait_for(const std::string& text) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30),
                             [&] { return received_.find(text) != std::string::npos; });
  }

  std::unique_ptr<testhost::TestHost> host_;
  int port_ = 0;
  std::thread reader_;
  std::atomic<bool> done_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string received_;
};

TEST_F(ChatThroughTheHost, ConversationCommandsAndAStreamedChat) {
  configure("openai", "gpt-4o", "k", peer_.url());
  peer_.enqueue("/v1/chat/completions",
                PeerReply::stream({replies::openai_stream({"Hi ", "there"})}));
  listen();

  const json created = invoke({{"cmd", "create_conversation"}, {"args", {{"title", "Draft"}}}});
  ASSERT_TRUE(created.contains("ok")) << created.dump();
  const std::string id = created["ok"]["id"];

  EXPECT_EQ(invoke({{"cmd", "send_chat_message"},
                    {"args", {{"conversationId", id}, {"content", "Hello"}}}}),
            (json{{"ok", "Hi there"}}));
  ASSERT_TRUE(wait_for(R"("payload":{"text":"Hi there","done":true})")) << received_;
  {
    std::lock_guard lock(mutex_);
    const auto partial =
        received_.find(R"(data: {"event":"chat-stream","payload":{"text":"Hi ","done":false}})");
    ASSERT_NE(partial, std::string::npos) << received_;
    EXPECT_LT(partial, received_.find(R"("text":"Hi there","done":true)"));
  }

  const json messages = invoke({{"cmd", "get_messages"}, {"args", {{"conversationId", id}}}});
  ASSERT_EQ(messages["ok"].size(), 2u);
  EXPECT_EQ(messages["ok"][1]["content"], "Hi there");
  const json listed = invoke({{"cmd", "list_conversations"}});
  EXPECT_EQ(listed["ok"][0]["title"], "Hello");

  EXPECT_EQ(invoke({{"cmd", "add_message"},
                    {"args", {{"conversationId", "nope"}, {"role", "user"}, {"content", "x"}}}}),
            (json{{"err", {{"message", "SQLite error: FOREIGN KEY constraint failed"}}}}));
  EXPECT_EQ(invoke({{"cmd", "delete_conversation"}, {"args", {{"id", id}}}}),
            (json{{"ok", nullptr}}));
  EXPECT_EQ(invoke({{"cmd", "list_conversations"}}), (json{{"ok", json::array()}}));
}

}  // namespace
}  // namespace tandri
