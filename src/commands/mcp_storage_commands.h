#pragma once

#include "commands/dispatcher.h"

namespace tandri {

// The page's list of MCP servers. Saving does not reconnect a server; deleting one also
// drops its connection, so its tools leave the agent with the record.
//
// A stored client secret never goes back to the page: the listing carries
// kStoredSecretPlaceholder in its place, and a save that brings the placeholder back keeps
// the secret already stored.
inline constexpr const char* kStoredSecretPlaceholder = "********";

Answer handle_save_mcp_server(const CommandCall& call);
Answer handle_list_mcp_servers(const CommandCall& call);
Answer handle_delete_mcp_server(const CommandCall& call);

}  // namespace tandri
