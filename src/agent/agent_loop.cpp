/*
 * Drives one agent run turn by turn. Each turn builds a request from the history, calls the model,
 * and parses the neutral reply into text and tool calls. It then reports the plan, step markers
 * and text as events. Tool calls run in order, and their results are appended as a user message,
 * so the next request carries them. The run ends on a reply without tool calls, which is a
 * success. It also ends when the turn limit is passed, which sends an Error event but still
 * answers the history. A failed call or parse answers only its error. The provider comes from an
 * explicit name or is detected from the model.
 */
#include "agent/agent_loop.h"

#include <fmt/format.h>

#include "agent/plan_markers.h"

namespace tandri {
namespace {

// An explicit provider name wins over detection from the model. A non-empty base_url replaces only
// the endpoint of the chosen config.
ProviderConfig resolve_provider(const std::optional<std::string>& provider,
                                const std::string& model, const std::string& base_url) {
  ProviderConfig config =
      provider ? provider_config_by_name(*provider) : detect_provider_from_model(model);
  if (!base_url.empty()) config.base_url = base_url;
  return config;
}

}  // namespace

// The reply is taken by value so each tool input can be moved out rather than copied. Blocks
// without a string "type", or of other types, are skipped. Text blocks are concatenated in order,
// so "Hi " then "there" gives "Hi there". A missing id or name becomes "", and a missing input
// becomes {}.
Result<ReplyContent, std::string> parse_response_content(json reply) {
  if (!reply.is_object() || !reply.contains("content") || !reply["content"].is_array())
    return Err(std::string("Invalid response: missing content"));
  ReplyContent out;
  for (auto& block : reply["content"]) {
    const std::string* type = json_string_member(block, "type");
    if (!type) continue;
    if (*type == "text") {
      if (const std::string* text = json_string_member(block, "text")) out.text += *text;
    } else if (*type == "tool_use") {
      ToolUse call;
      call.id = json_string_or_empty(block, "id");
      call.name = json_string_or_empty(block, "name");
      call.input = block.contains("input") ? std::move(block["input"]) : json::object();
      if (const std::string* signature = json_string_member(block, "thought_signature"))
        call.thought_signature = *signature;
      if (const std::string* error = json_string_member(block, "input_error"))
        call.input_error = *error;
      out.tool_uses.push_back(std::move(call));
    }
  }
  return out;
}

AgentLoop::AgentLoop(std::string api_key, std::string base_url, AgentConfig config,
                     std::string model, std::uint32_t max_tokens, std::optional<float> temperature,
                     std::shared_ptr<McpClientManager> mcp_manager,
                     std::optional<std::string> provider)
    : api_key_(std::move(api_key)),
      config_(config),
      builder_{config, model, temperature, mcp_manager, max_tokens},
      provider_(resolve_provider(provider, model, base_url)),
      executor_(config.project_path, std::move(mcp_manager)),
      client_(std::make_unique<http::HttpClient>()) {
  // Read back from the resolved provider, so it holds either the override or the provider's
  // default.
  base_url_ = provider_.base_url;
}

Result<std::vector<ClaudeMessage>, std::string> AgentLoop::run(std::vector<ClaudeMessage> history,
                                                               AgentEventSender events) const {
  // Turns count from 1. With max_turns 20, turn 21 sends the Error event, and with max_turns 0 the
  // first turn does. Either way the history is answered as a success.
  for (std::uint32_t turn = 1;; ++turn) {
    if (config_.max_turns < turn) {
      events.send(agent_event::Error{fmt::format("Reached maximum turns ({})", config_.max_turns)});
      return history;
    }

    const ClaudeRequest request = builder_.build_agent_request(history);
    auto reply = call_model_with_tools(request, events);
    // A failed call or parse answers only the error; the history built so far is dropped.
    if (!reply) return Err(std::move(reply.error()));
    auto content = parse_response_content(std::move(*reply));
    if (!content) return Err(std::move(content.error()));
    auto& [text, tool_uses] = *content;

    // Plan and markers are read from the whole turn, never from partial text.
    if (auto steps = extract_plan_steps(text)) events.send(agent_event::Plan{std::move(*steps)});
    for (auto step : extract_step_starts(text)) events.send(agent_event::StepStart{step});
    for (auto step : extract_step_dones(text)) events.send(agent_event::StepDone{step});
    if (!text.empty()) events.send(agent_event::Text{text});

    // A reply without tool calls is final. It is stored as a plain assistant message, and Done
    // carries the number of turns taken.
    if (tool_uses.empty()) {
      history.push_back({"assistant", std::move(text)});
      events.send(agent_event::Done{turn});
      return history;
    }

    // The assistant message holds the text followed by every tool_use. It is pushed before the
    // results, so the model sees its calls ahead of their answers.
    std::vector<ContentItem> reply_items;
    if (!text.empty()) reply_items.push_back(TextContent{text});
    for (const auto& call : tool_uses) reply_items.push_back(call);
    history.push_back({"assistant", std::move(reply_items)});

    // One call after another, in the order the model wrote them.
    std::vector<ContentItem> results;
    for (const auto& call : tool_uses) {
      events.send(agent_event::ToolStart{call.name, call.input});
      ContentItem item = executor_.execute_tool(call);
      // execute_tool's item is read as a ToolResultContent, and ToolEnd's success flag is the
      // inverse of its is_error.
      const auto& result = std::get<ToolResultContent>(item);
      events.send(agent_event::ToolEnd{call.name, result.content, !result.is_error});
      results.push_back(std::move(item));
    }
    // All results of the turn go back in a single user message, in call order.
    history.push_back({"user", std::move(results)});
    events.send(agent_event::TurnComplete{turn});
  }
}

}  // namespace tandri
