#pragma once

#include <string>
#include <vector>

#include "database/records.h"
#include "database/settings.h"
#include "platform/result.h"

namespace tandri {

class Database;

// One chat command's exchange with the store: the settings it runs on and the
// conversation as it stood once the user's message was stored.
struct ChatExchange {
  std::string conversation_id;
  std::string content;  // the user's message
  Settings settings;
  std::vector<Message> stored;  // oldest first, the user's message among them

  // The conversation held no message before this exchange.
  bool is_first() const { return stored.size() == 1; }
};

// Reads the settings, refuses "API key not configured" when a key is needed and none is
// set, stores the user's message and reads the conversation back. Errors are the store's
// texts; nothing is stored when the settings or the key rule refuse.
Result<ChatExchange, std::string> begin_chat_exchange(Database& db,
                                                      const std::string& conversation_id,
                                                      const std::string& content);

// Stores the reply as the conversation's "assistant" message (also an empty one).
Status<std::string> store_chat_reply(Database& db, const ChatExchange& exchange,
                                     const std::string& reply);

// Gives a conversation that was empty before the exchange its title from the user's
// message; any other conversation keeps its title.
Status<std::string> title_new_conversation(Database& db, const ChatExchange& exchange);

}  // namespace tandri
