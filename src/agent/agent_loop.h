#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/config.h"
#include "agent/event_channel.h"
#include "agent/message_builder.h"
#include "agent/tool_executor.h"
#include "claude/messages.h"
#include "llm_client/providers.h"
#include "mcp/client_manager.h"
#include "platform/http.h"

namespace tandri {

// The text and the tool calls of one model reply.
struct ReplyContent {
  std::string text;
  std::vector<ToolUse> tool_uses;
};

// Reads the neutral reply {"content": [...]} that every format's model call returns.
Result<ReplyContent, std::string> parse_response_content(json reply);

// One agent run: each turn asks the model (with tools), reports the plan, step markers and
// text it wrote, has every tool call answered and feeds the answers back, until a reply
// without tool calls, the turn limit or a failed model call.
class AgentLoop {
 public:
  // `provider` names the provider; when absent it is detected from the model. A non-empty
  // `base_url` replaces the provider's default endpoint.
  AgentLoop(std::string api_key, std::string base_url, AgentConfig config, std::string model,
            std::uint32_t max_tokens, std::optional<float> temperature,
            std::shared_ptr<McpClientManager> mcp_manager, std::optional<std::string> provider);

  // Runs to the end and answers the final history, or the error that ended the run. The
  // sender is released (closing the channel) when the run returns.
  Result<std::vector<ClaudeMessage>, std::string> run(std::vector<ClaudeMessage> history,
                                                      AgentEventSender events) const;

  // One model call in the provider's format; sends "text" events as the reply streams in.
  Result<json, std::string> call_model_with_tools(const ClaudeRequest& request,
                                                  const AgentEventSender& events) const;

  const std::string& api_key() const { return api_key_; }
  const std::string& base_url() const { return base_url_; }
  const ProviderConfig& provider() const { return provider_; }
  const AgentConfig& config() const { return config_; }

 private:
  std::string api_key_;
  std::string base_url_;
  AgentConfig config_;
  MessageBuilder builder_;
  ProviderConfig provider_;
  ToolExecutor executor_;
  // One client per run; the agent's model calls set no time limit.
  std::unique_ptr<http::HttpClient> client_;
};

}  // namespace tandri
