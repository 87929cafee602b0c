#include <gtest/gtest.h>

#include <thread>

#include "chat/chat_events.h"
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
  for (bool stream : {true, false}) {
    SCOPED_TRACE(stream ? "chat-stream" : "chat-event");
    auto window = std::make_shared<RefusingWindow>(8);
    auto channel = make_chat_channel();
    JoinHandle forwarder = spawn_joinable([channel, window, stream] {
      if (stream) {
        forward_chat_stream(*channel, window);
      } else {
        forward_chat_events(*channel, window);
      }
    });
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

TEST(ChatEvents, AClosedChannelWithoutTextsEmitsNothing) {
  auto window = std::make_shared<testing::RecordingWindow>();
  auto channel = make_chat_channel();
  channel->close();
  forward_chat_stream(*channel, window);
  forward_chat_events(*channel, window);
  EXPECT_TRUE(window->events().empty());
}

}  // namespace
}  // namespace tandri
