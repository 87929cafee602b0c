#include <gtest/gtest.h>

#include <thread>

#include "chat/chat_events.h"
#include "chat/chat_fixture.h"
#include "platform/runtime.h"
#include "support/app_fixture.h"

namespace tandri {
namespace {

// A window whose n-th emit fails (counting from 1).
class RefusingWindow : public testing::RecordingWindow {
 public:
  explicit RefusingWindow(int refused) : refused_(refused) {}
  bool emit(std::string_view event, const ordered_json& payload) override {
    if (++emits_ == refused_) return false;
    return RecordingWindow::emit(event, payload);
  }

 private:
  int refused_;
  int emits_ = 0;
};

TEST(ChatEvents, JsonForms) {
  EXPECT_EQ(dump_compact(to_json(ChatStreamChunk{"Hi", false})), R"({"text":"Hi","done":false})");
  const std::pair<ChatEvent, const char*> cases[] = {
      {chat_event::Text{"so far"}, R"({"type":"text","content":"so far"})"},
      // An input object stays an object, its keys in byte order.
      {chat_event::ToolStart{"write_file", json::parse(R"({"path":"a","content":"b"})")},
       R"({"type":"tool_start","tool":"write_file","input":{"content":"b","path":"a"}})"},
      {chat_event::ToolEnd{"bash", "out", false},
       R"({"type":"tool_end","tool":"bash","result":"out","success":false})"},
      {chat_event::Done{"end"}, R"({"type":"done","final_text":"end"})"},
  };
  for (const auto& [event, text] : cases) EXPECT_EQ(dump_compact(to_json(event)), text);
}

TEST(ChatEvents, ForwardersEmitEveryTextInOrderUntilTheChannelCloses) {
  for (ChatProgress progress : {ChatProgress::Stream, ChatProgress::Events}) {
    const bool stream = progress == ChatProgress::Stream;
    SCOPED_TRACE(stream ? "chat-stream" : "chat-event");
    auto window = std::make_shared<RefusingWindow>(8);
    auto channel = make_chat_channel();
    JoinHandle forwarder = *spawn_joinable(
        [channel, window, progress] { forward_chat_texts(*channel, window, progress); });
    // More texts than the channel holds: the sender waits, nothing is lost.
    std::vector<std::string> sent;
    std::string text;
    for (int i = 0; i < 250; ++i) {
      text += std::to_string(i % 10);
      if (i != 7) sent.push_back(text);  // the eighth emit fails and is dropped
      ASSERT_TRUE(channel->send(text));
    }
    channel->close();
    forwarder.join();

    const auto events = window->events();
    ASSERT_EQ(events.size(), sent.size());
    for (std::size_t i = 0; i < events.size(); ++i) {
      EXPECT_EQ(events[i].first, stream ? "chat-stream" : "chat-event");
      const ordered_json expected =
          stream ? to_json(ChatStreamChunk{sent[i], false}) : to_json(chat_event::Text{sent[i]});
      EXPECT_EQ(events[i].second, expected);
    }
  }
}

using Delivered = std::vector<std::pair<std::string, ordered_json>>;

// The test host's window queues its events as the app's window does; a stream that is not
// read stands for a window that has fallen behind.
TEST(ChatEvents, AWindowThatFallsBehindGetsTheNewestOfTheTextsOfOneReplyThatWaitBackToBack) {
  auto hub = std::make_shared<testhost::EventHub>();
  auto stream = hub->open_stream();
  ChatReplyTexts reply(hub.get(), ChatProgress::Events);
  ChatReplyTexts other(hub.get(), ChatProgress::Stream);  // another conversation's reply
  reply.emit("H");
  reply.emit("Hi");
  other.emit("Yo");    // another reply's text is no replacement
  reply.emit("Hi t");  // nor is this one, which is not right behind its own
  other.emit("Yo!");
  emit_chat_event(hub.get(), chat_event::ToolStart{"list_dir", json::object()});
  reply.emit("Hi th");  // an event of another kind between them keeps both
  reply.emit("Hi the");
  reply.emit("Hi the");  // an empty piece repeats the text
  emit_chat_event(hub.get(), chat_event::Done{"Hi the"});

  EXPECT_EQ(testing::delivered(*stream),
            (Delivered{
                {"chat-event", to_json(chat_event::Text{"Hi"})},
                {"chat-stream", to_json(ChatStreamChunk{"Yo", false})},
                {"chat-event", to_json(chat_event::Text{"Hi t"})},
                {"chat-stream", to_json(ChatStreamChunk{"Yo!", false})},
                {"chat-event", to_json(chat_event::ToolStart{"list_dir", json::object()})},
                {"chat-event", to_json(chat_event::Text{"Hi the"})},
                {"chat-event", to_json(chat_event::Done{"Hi the"})},
            }));
}

TEST(ChatEvents, ForwardersHandALaggingWindowTheLastTextOfTheirReply) {
  for (ChatProgress progress : {ChatProgress::Stream, ChatProgress::Events}) {
    const bool chat_stream = progress == ChatProgress::Stream;
    SCOPED_TRACE(chat_stream ? "chat-stream" : "chat-event");
    auto hub = std::make_shared<testhost::EventHub>();
    auto stream = hub->open_stream();
    auto channel = make_chat_channel();
    JoinHandle forwarder =
        *spawn_joinable([channel, hub, progress] { forward_chat_texts(*channel, hub, progress); });
    std::string text;
    for (int i = 0; i < 60; ++i) ASSERT_TRUE(channel->send(text += std::to_string(i % 10)));
    channel->close();
    forwarder.join();

    EXPECT_EQ(
        testing::delivered(*stream),
        (Delivered{chat_stream ? std::pair{"chat-stream", to_json(ChatStreamChunk{text, false})}
                               : std::pair{"chat-event", to_json(chat_event::Text{text})}}));
  }
}

TEST(ChatEvents, AClosedChannelWithoutTextsEmitsNothing) {
  auto window = std::make_shared<testing::RecordingWindow>();
  auto channel = make_chat_channel();
  channel->close();
  forward_chat_texts(*channel, window, ChatProgress::Stream);
  forward_chat_texts(*channel, window, ChatProgress::Events);
  EXPECT_TRUE(window->events().empty());
}

}  // namespace
}  // namespace tandri
