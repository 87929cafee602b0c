#pragma once

#include <memory>
#include <string>

#include "chat/chat_events.h"
#include "chat/chat_exchange.h"
#include "platform/result.h"

namespace tandri {

struct AppState;
class WindowEvents;

// Asks the configured provider for a reply to the stored conversation, without tools, and
// streams it to the window: every text the model client passes on becomes one event, and
// once all of them are out the final event carries the whole reply. Anthropic goes through
// the Anthropic client, every other provider through the provider-neutral one, both with
// the stored base URL. Returns the whole reply, or the model client's error text (then
// with no final event; events of text already received may still follow).
Result<std::string, std::string> stream_plain_reply(const ChatExchange& exchange,
                                                    const std::shared_ptr<WindowEvents>& window,
                                                    ChatProgress progress);

// send_chat_message: stores the user's message, streams the reply as "chat-stream" events,
// stores the reply, titles a conversation that was empty, and answers the reply.
Result<std::string, std::string> send_chat_message(const std::shared_ptr<WindowEvents>& window,
                                                   AppState& state,
                                                   const std::string& conversation_id,
                                                   const std::string& content);

}  // namespace tandri
