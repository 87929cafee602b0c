#pragma once

#include <string>
#include <string_view>

namespace tandri {

// What the MCP client derives from a server URL as the user typed it. The path rules look at
// the text before any query or fragment, which stay where they are.

// The URL every MCP request is posted to: the server URL itself when its path ends in
// "/mcp", else with "mcp" (after a "/") or "/mcp" appended to the path.
std::string mcp_endpoint(std::string_view server_url);

// The client-credentials token URL: every trailing "/mcp" of the path removed, then
// "oauth/token" appended after a "/".
std::string oauth_token_url(std::string_view server_url);

// The URL as errors and diagnostics may show it: without user name, password and query.
std::string url_for_display(std::string_view url);

// Whether credentials (a client secret, an access token) may travel to this URL: only over
// HTTPS, or over plain HTTP to a loopback address.
bool may_carry_credentials(std::string_view url);

}  // namespace tandri
