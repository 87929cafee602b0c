#pragma once

#include <string>

namespace tandri {

// The longest tool name OpenAI and Google accept.
inline constexpr std::size_t kMaxModelToolName = 64;

// The one name under which an MCP tool is offered to the model and by which its calls come
// back: "mcp_{server}_{tool}", every character outside [A-Za-z0-9_] replaced by "_" ("-" and
// ":" included). A name longer than kMaxModelToolName is cut and ends in "_" and eight hex
// digits of a hash of the whole name, so two long names that share their start stay apart.
std::string mcp_model_side_name(const std::string& server_id, const std::string& tool_name);

}  // namespace tandri
