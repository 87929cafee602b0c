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
    // The texts of the reply that wait back to back may reach the window as their newest
    // alone; the last one always arrives.
    std::lock_guard lock(mutex_);
    const auto partial = received_.find(
        R"(data: {"event":"chat-stream","payload":{"text":"Hi there","done":false}})");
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

// Pieces of a long reply and the reply they make.
std::pair<std::vector<std::string>, std::string> long_reply(const std::string& word, int pieces) {
  std::vector<std::string> out;
  std::string whole;
  for (int i = 0; i < pieces; ++i) whole += out.emplace_back(word + std::to_string(i) + " ");
  return {out, whole};
}

// A reply streamed faster than the window reads (here: a stream of the host's window that is
// read only once the command has answered): of each reply's texts the window gets the last,
// whole one, every other event in order, and the stored reply is the whole of it.
TEST_F(ChatThroughTheHost, AWindowThatFallsBehindGetsTheLastTextOfEachReplyAndEveryOtherEvent) {
  configure("openai", "gpt-4o", "k", peer_.url());
  const auto [pieces, whole] = long_reply("w", 60);
  const auto [after_tool, final_text] = long_reply("t", 30);
  struct Case {
    const char* command;
    json args;  // without the conversation
    std::vector<replies::Turn> turns;
    std::vector<std::pair<std::string, std::string>> expected;  // event name, its payload's type
    std::vector<std::string> texts;                             // the texts, in order
    std::string answer;
  };
  const json tools_off = {
      {"content", "Go"}, {"project_path", project_.path().string()}, {"enable_tools", false}};
  json tools_on = tools_off;
  tools_on["enable_tools"] = true;
  const Case cases[] = {
      {"send_chat_message",
       {{"content", "Go"}},
       {{pieces, std::nullopt}},
       {{"chat-stream", ""}, {"chat-stream", ""}},
       {whole, whole},
       whole},
      {"send_chat_with_tools",
       {{"request", tools_off}},
       {{pieces, std::nullopt}},
       {{"chat-event", "text"}, {"chat-event", "done"}},
       {whole, whole},
       whole},
      {"send_chat_with_tools",
       {{"request", tools_on}},
       {{pieces, replies::ToolCall{"call_1", "list_dir", {{"path", "."}}}},
        {after_tool, std::nullopt}},
       {{"chat-event", "text"},
        {"chat-event", "tool_start"},
        {"chat-event", "tool_end"},
        {"chat-event", "text"},
        {"chat-event", "done"}},
       {whole, final_text, final_text},
       final_text},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    for (const auto& turn : c.turns)
      peer_.enqueue("/v1/chat/completions",
                    PeerReply::stream(replies::split_every(replies::openai_turn(turn), 300)));
    const std::string conversation = new_conversation();
    json args = c.args;
    if (args.contains("request")) {
      args["request"]["conversation_id"] = conversation;
    } else {
      args["conversationId"] = conversation;
    }
    auto stream = host_->events()->open_stream();

    EXPECT_EQ(invoke({{"cmd", c.command}, {"args", args}}), (json{{"ok", c.answer}}));
    const auto events = testing::delivered(*stream);
    host_->events()->close_stream(stream);
    std::vector<std::pair<std::string, std::string>> kinds;
    std::vector<std::string> texts;
    for (const auto& [name, payload] : events) {
      kinds.emplace_back(name, payload.value("type", ""));
      for (const char* key : {"text", "content", "final_text"})
        if (payload.contains(key)) texts.push_back(payload[key]);
    }
    EXPECT_EQ(kinds, c.expected);
    EXPECT_EQ(texts, c.texts);
    if (std::string(c.command) == "send_chat_message") {
      EXPECT_EQ(events.front().second, testing::chunk(whole, false));
      EXPECT_EQ(events.back().second, testing::chunk(whole, true));
    }
    EXPECT_EQ(stored(conversation), (std::vector<std::pair<std::string, std::string>>{
                                        {"user", "Go"}, {"assistant", c.answer}}));
  }
}

}  // namespace
}  // namespace tandri
