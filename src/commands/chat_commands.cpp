/*
 * Command handlers that read chat arguments and answer with the text of a plain or tool-using
 * chat.
 */
#include "commands/chat_commands.h"

#include "chat/streaming_chat.h"
#include "chat/tool_chat.h"

namespace tandri {
Answer handle_send_chat_message(const CommandCall& call) {
  // Each missing or unreadable argument ends the command before anything is stored or sent.
  auto conversation_id = call.text("conversationId");
  if (!conversation_id) return std::move(conversation_id.error());
  auto content = call.text("content");
  if (!content) return std::move(content.error());
  return answer_text(send_chat_message(call.window(), call.state(), *conversation_id, *content));
}

Answer handle_send_chat_with_tools(const CommandCall& call) {
  auto request = call.record<EnhancedChatRequest>("request");
  if (!request) return std::move(request.error());
  return answer_text(send_chat_with_tools(call.window(), call.state(), *request));
}

}  // namespace tandri
