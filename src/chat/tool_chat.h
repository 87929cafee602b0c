#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "commands/requests.h"
#include "platform/result.h"

namespace tandri {

struct AppState;
class WindowEvents;

// The system prompt of a chat with tools, before the section on MCP servers.
const std::string& chat_system_prompt();

// The most model calls one chat with tools makes.
inline constexpr std::uint32_t kChatMaxModelCalls = 10;

// send_chat_with_tools: stores the user's message, then either streams one reply without
// tools ("chat-event" text and done), or runs a model loop with the built-in tools and the
// tools of the connected MCP servers: each turn sends the whole history, reports the reply
// ("text", "tool_start"), runs its tool calls one after another ("tool_end") and feeds their
// results back, until a reply without tool calls or the tenth call. Then it sends "done",
// stores the final text (the text of the last reply that had any) and, with tools, titles a
// conversation that was empty. Answers the final text or the first error.
Result<std::string, std::string> send_chat_with_tools(const std::shared_ptr<WindowEvents>& window,
                                                      AppState& state,
                                                      const EnhancedChatRequest& request);

}  // namespace tandri
