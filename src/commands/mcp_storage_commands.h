#pragma once

#include "commands/dispatcher.h"

namespace tandri {

// The page's list of MCP servers. These touch the table only: saving does not reconnect a
// server and deleting does not disconnect one.
Answer handle_save_mcp_server(const CommandCall& call);
Answer handle_list_mcp_servers(const CommandCall& call);
Answer handle_delete_mcp_server(const CommandCall& call);

}  // namespace tandri
