#pragma once

#include "commands/dispatcher.h"

namespace tandri {

// Streams a reply to a stored conversation (arguments `conversationId`, `content`) as
// "chat-stream" events to the calling window; answers the whole reply.
Answer handle_send_chat_message(const CommandCall& call);

// Chats with or without tools (argument `request`: EnhancedChatRequest), reporting
// "chat-event" events to the calling window; answers the final text.
Answer handle_send_chat_with_tools(const CommandCall& call);

}  // namespace tandri
