/*
 * Runs a chat reply without tools and streams it to a window. A forwarder thread turns each text
 * the model client puts on the chat channel into a window event. call_model picks the client by
 * provider, and a close guard makes sure the channel ends on every path. stream_plain_reply joins
 * the forwarder before it emits the final event, so that event always comes last.
 * send_chat_message wraps this in storing the user's message, storing the reply and titling the
 * conversation.
 */
#include "chat/streaming_chat.h"

#include <fmt/format.h>

#include "app/app_state.h"
#include "chat/chat_events.h"
#include "chat/chat_history.h"
#include "claude/claude_client.h"
#include "llm_client/llm_client.h"
#include "platform/runtime.h"

namespace tandri {
namespace {

// Closes the chat channel when the reply is over, however it ends, so the forwarder never
// waits for texts that cannot come. The model clients close it themselves on return; this
// covers a call that never got that far.
class ChannelClose {
 public:
  // Keeps shared ownership of the channel so it can still be closed after the caller's own copy
  // has gone.
  explicit ChannelClose(std::shared_ptr<Channel<TextSoFar>> channel)
      : channel_(std::move(channel)) {}
  ~ChannelClose() { channel_->close(); }
  ChannelClose(const ChannelClose&) = delete;
  ChannelClose& operator=(const ChannelClose&) = delete;

 private:
  std::shared_ptr<Channel<TextSoFar>> channel_;
};

// Only the provider name "anthropic" goes to ClaudeClient's streaming call. Every other name is
// handed to LlmClient along with the OpenAI organization and project. In both cases the client
// receives the sender so it can put texts on the channel.
Result<std::string, LlmError> call_model(const Settings& settings,
                                         std::vector<ChatMessage> messages, TextSender sender) {
  const std::string provider = infer_provider(settings);
  if (provider == "anthropic") {
    return ClaudeClient(settings.api_key, settings.base_url)
        .stream_message(std::move(messages), settings.model, settings.max_tokens,
                        settings.temperature, std::move(sender));
  }
  return LlmClient(settings.api_key, settings.base_url, provider, settings.model,
                   settings.openai_organization, settings.openai_project)
      .send_message(settings.model, std::move(messages), settings.max_tokens, settings.temperature,
                    std::move(sender));
}

}  // namespace

Result<std::string, std::string> stream_plain_reply(const ChatExchange& exchange,
                                                    const std::shared_ptr<WindowEvents>& window,
                                                    ChatProgress progress) {
  // The forwarder holds copies of the channel and window pointers, so both stay alive for as long
  // as the thread runs.
  auto channel = make_chat_channel();
  auto forwarder = spawn_joinable(
      [channel, window, progress] { forward_chat_texts(*channel, window, progress); });
  // If the thread cannot be started, the function returns before any model request is sent and
  // before the close guard exists.
  if (!forwarder) {
    return Err(fmt::format("Cannot start a thread for the reply's texts: {}", forwarder.error()));
  }
  // Declared after the forwarder, so it is destroyed first. On every return the channel is closed
  // before the forwarder object goes away.
  ChannelClose close(channel);

  // Messages with empty text are dropped first and then converted. Role and content reach the
  // client unchanged.
  auto reply = call_model(exchange.settings,
                          to_chat_messages(messages_for_request(exchange.stored)), channel);
  // An error return skips both the join and the final event. The guard still closes the channel.
  if (!reply) return Err(reply.error().display());

  forwarder->join();  // every text's event is out before the final one
  // Stream progress ends with a "chat-stream" payload whose flag is true. Events progress ends
  // with a Done chat-event carrying the same text.
  if (progress == ChatProgress::Stream) {
    emit_chat_stream(window.get(), {*reply, true});
  } else {
    emit_chat_event(window.get(), chat_event::Done{*reply});
  }
  return std::move(*reply);
}

// The order is fixed: begin the exchange, stream, store the reply, then title. If storing or
// titling fails, the window has already received the whole reply, yet the command still answers
// with an error.
Result<std::string, std::string> send_chat_message(const std::shared_ptr<WindowEvents>& window,
                                                   AppState& state,
                                                   const std::string& conversation_id,
                                                   const std::string& content) {
  Database& db = *state.db;
  auto exchange = begin_chat_exchange(db, conversation_id, content);
  if (!exchange) return Err(std::move(exchange.error()));
  auto reply = stream_plain_reply(*exchange, window, ChatProgress::Stream);
  if (!reply) return reply;
  if (auto stored = store_chat_reply(db, *exchange, *reply); !stored)
    return Err(std::move(stored.error()));
  if (auto titled = title_new_conversation(db, *exchange); !titled)
    return Err(std::move(titled.error()));
  return reply;
}

}  // namespace tandri
