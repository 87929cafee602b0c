#pragma once

#include <string>

#include "agent/reply_readers.h"
#include "claude/messages.h"
#include "platform/http.h"
#include "platform/result.h"

namespace tandri {

// The dialects in which a model is called with tools.
enum class ToolDialect { Anthropic, OpenAI, Google };

// Where a call with tools goes and how it is authorised.
struct ToolCallEndpoint {
  ToolDialect dialect = ToolDialect::Anthropic;
  std::string base_url;         // trailing "/" are dropped
  std::string api_key;          // sent only when not empty, except to Google
  http::Headers extra_headers;  // sent after the dialect's own
};

// Sends one turn's request in the endpoint's dialect and reads the streamed reply as it
// arrives: `on_text` receives the whole reply text after every piece, `on_tool_use` each
// tool call once it is complete. Returns the reply as {"content": [text, tool_use…]}, or
// the error text: "HTTP error: …" (nothing sent), "API error: …" (a failed status, or an
// error the provider reported inside the stream), "Stream error: …" (the body broke off),
// or what the dialect's reader says of a reply that never ended. There is no overall time
// limit, but a connection that brings no byte for 10 minutes is given up.
Result<json, std::string> send_tool_turn(const http::HttpClient& client,
                                         const ToolCallEndpoint& endpoint,
                                         const ClaudeRequest& request, ReplyTextSink on_text,
                                         ToolUseSink on_tool_use);

}  // namespace tandri
