#pragma once

#include <vector>

#include "platform/json_util.h"
#include "tools/tool_definition.h"

namespace tandri {

struct ClaudeRequest;

// The OpenAI Chat Completions body (function tools, streamed) for one agent turn.
json build_openai_agent_request(const ClaudeRequest& request);
json openai_agent_tools(const std::vector<ToolDefinition>& tools);

// The Google generateContent body for one agent turn. The model and streaming choice go
// into the request address, not the body.
json build_gemini_agent_request(const ClaudeRequest& request);
json gemini_agent_function_declarations(const std::vector<ToolDefinition>& tools);

// A tool's input schema as Gemini accepts it: the JSON Schema keywords it refuses ("$schema",
// "additionalProperties", which MCP servers commonly send) removed at every level.
json gemini_schema(json schema);

}  // namespace tandri
