#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "platform/growing_text.h"
#include "platform/json_util.h"
#include "platform/runtime.h"

namespace tandri {

class WindowEvents;

// The payload of "chat-stream": the whole reply so far; `done` only on the final chunk.
struct ChatStreamChunk {
  std::string text;
  bool done = false;
};
ordered_json to_json(const ChatStreamChunk& chunk);

// The payloads of "chat-event".
namespace chat_event {
struct Text {
  std::string content;  // the reply text so far
};
struct ToolStart {
  std::string tool;
  json input;
};
struct ToolEnd {
  std::string tool;
  std::string result;
  bool success = false;
};
struct Done {
  std::string final_text;
};
}  // namespace chat_event

using ChatEvent =
    std::variant<chat_event::Text, chat_event::ToolStart, chat_event::ToolEnd, chat_event::Done>;

// {"type": tag, then the variant's fields in declared order}.
ordered_json to_json(const ChatEvent& event);

// Emit to the calling window; a refused emit (or no window) is dropped.
void emit_chat_stream(WindowEvents* window, const ChatStreamChunk& chunk);
void emit_chat_event(WindowEvents* window, const ChatEvent& event);

// How a reply's texts reach the window while it streams.
enum class ChatProgress {
  Stream,  // "chat-stream" chunks, closed by one with `done` true
  Events,  // "chat-event" text events, closed by a "done" event
};

// The texts of one reply on their way to the window, each the whole reply so far: every one
// is emitted, as a replaceable event of the reply's own stream. A window that is behind
// delivers only the newest of the texts that wait back to back, and copies out and writes
// JSON only for that one.
class ChatReplyTexts {
 public:
  // `window` may be null: the texts then go nowhere.
  ChatReplyTexts(WindowEvents* window, ChatProgress progress);

  void emit(TextSoFar text_so_far);

 private:
  WindowEvents* window_;
  ChatProgress progress_;
  std::uint64_t stream_;
};

// Room in a chat's text channel: once this many texts wait, the model call waits.
inline constexpr std::size_t kChatChannelCapacity = 100;

// A new chat channel; the streaming model call sends into it, a forwarder takes from it.
std::shared_ptr<Channel<TextSoFar>> make_chat_channel();

// The forwarder: each text taken from the channel becomes one event of ChatReplyTexts, in
// order, "chat-stream" {text, done: false} or "chat-event" text {content} as `progress` says.
// It returns once the channel is closed and drained, and never sends a final event of its own.
void forward_chat_texts(Channel<TextSoFar>& receiver, const std::shared_ptr<WindowEvents>& window,
                        ChatProgress progress);

}  // namespace tandri
