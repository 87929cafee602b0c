#pragma once

#include "commands/dispatcher.h"

namespace tandri {

// Connecting and disconnecting stored MCP servers, their live states, and one direct tool
// call. A successful connect marks the record enabled and a disconnect marks it disabled, so
// the next start connects what the user last left connected.
Answer handle_connect_mcp_server(const CommandCall& call);
Answer handle_disconnect_mcp_server(const CommandCall& call);
Answer handle_get_mcp_server_statuses(const CommandCall& call);
Answer handle_execute_mcp_tool(const CommandCall& call);

}  // namespace tandri
