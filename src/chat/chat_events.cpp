/*
 * Builds the JSON payloads the window receives and sends them, dropping everything when there is
 * no window. ordered_json keeps keys in insertion order. ChatReplyTexts and forward_chat_texts
 * carry streamed texts from a channel to the window. Each text's JSON is built inside a closure
 * handed to emit_replaceable, so the window side decides when that closure runs.
 */
#include "chat/chat_events.h"

#include "commands/dispatcher.h"
#include "commands/window_event_queue.h"
#include "platform/overloaded.h"

namespace tandri {
ordered_json to_json(const ChatStreamChunk& chunk) {
  ordered_json out = ordered_json::object();
  out["text"] = chunk.text;
  out["done"] = chunk.done;
  return out;
}

// Each arm starts from tagged_object with its tag, then adds fields in declaration order. For
// example, a ToolEnd serialises with its keys in the order type, tool, result, success.
ordered_json to_json(const ChatEvent& event) {
  return std::visit(Overloaded{
                        [](const chat_event::Text& e) {
                          ordered_json out = tagged_object("text");
                          out["content"] = e.content;
                          return out;
                        },
                        [](const chat_event::ToolStart& e) {
                          ordered_json out = tagged_object("tool_start");
                          out["tool"] = e.tool;
                          // The input is converted because it is held as json while the payload
                          // object is ordered_json.
                          out["input"] = ordered_json(e.input);
                          return out;
                        },
                        [](const chat_event::ToolEnd& e) {
                          ordered_json out = tagged_object("tool_end");
                          out["tool"] = e.tool;
                          out["result"] = e.result;
                          out["success"] = e.success;
                          return out;
                        },
                        [](const chat_event::Done& e) {
                          ordered_json out = tagged_object("done");
                          out["final_text"] = e.final_text;
                          return out;
                        },
                    },
                    event);
}

void emit_chat_stream(WindowEvents* window, const ChatStreamChunk& chunk) {
  // The emit outcome is discarded: a refused emit is simply lost.
  if (window) (void)window->emit("chat-stream", to_json(chunk));
}

void emit_chat_event(WindowEvents* window, const ChatEvent& event) {
  if (window) (void)window->emit("chat-event", to_json(event));
}

// Each ChatReplyTexts gets its own stream id from new_event_stream. Texts of one reply can
// therefore replace each other, but never those of another reply.
ChatReplyTexts::ChatReplyTexts(WindowEvents* window, ChatProgress progress)
    : window_(window), progress_(progress), stream_(new_event_stream()) {}

void ChatReplyTexts::emit(TextSoFar text_so_far) {
  if (!window_) return;
  // done is always false here; this class never sends a closing chunk or a "done" event.
  if (progress_ == ChatProgress::Stream) {
    (void)window_->emit_replaceable("chat-stream", stream_, [content = std::move(text_so_far)] {
      return to_json(ChatStreamChunk{content.str(), false});
    });
  } else {
    (void)window_->emit_replaceable("chat-event", stream_, [content = std::move(text_so_far)] {
      return to_json(ChatEvent{chat_event::Text{content.str()}});
    });
  }
}

std::shared_ptr<Channel<TextSoFar>> make_chat_channel() {
  return std::make_shared<Channel<TextSoFar>>(kChatChannelCapacity);
}

void forward_chat_texts(Channel<TextSoFar>& receiver, const std::shared_ptr<WindowEvents>& window,
                        ChatProgress progress) {
  // One ChatReplyTexts serves the whole loop, so every text of the reply shares one stream id. The
  // loop ends when receive yields nothing.
  ChatReplyTexts texts(window.get(), progress);
  while (auto text = receiver.receive()) texts.emit(std::move(*text));
}

}  // namespace tandri
