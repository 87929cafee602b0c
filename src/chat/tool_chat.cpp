/*
 * Runs a chat in which the model may call tools. chat_endpoint works out the dialect, URL, key and
 * headers once from the settings. ToolChatRun then owns the history, the tool executor, the
 * request builder and one HTTP client. Each turn sends the whole history, reports text and tool
 * starts as they arrive, and runs the tools the reply asked for. It then appends the assistant
 * turn and a user turn of tool results. send_chat_with_tools either hands off to the plain
 * streaming reply or drives this loop, then stores and titles.
 */
#include "chat/tool_chat.h"

#include "agent/agent_loop.h"
#include "agent/config.h"
#include "agent/message_builder.h"
#include "agent/model_call.h"
#include "agent/tool_executor.h"
#include "app/app_state.h"
#include "chat/chat_events.h"
#include "chat/chat_exchange.h"
#include "chat/chat_history.h"
#include "chat/streaming_chat.h"
#include "llm_client/providers.h"

namespace tandri {
namespace {

// The dialect the run speaks for the whole of its turns: OpenAI's and Google's formats are
// spoken as themselves, every other format as Anthropic's Messages API.
ToolDialect dialect_for(ApiFormat format) {
  // Anthropic, OpenAIResponses and Minimax break out of the switch. So does any value not listed,
  // and all of these fall through to the Anthropic dialect below.
  switch (format) {
    case ApiFormat::OpenAI:
    case ApiFormat::OpenAICompatible:
      return ToolDialect::OpenAI;
    case ApiFormat::Google:
      return ToolDialect::Google;
    case ApiFormat::Anthropic:
    case ApiFormat::OpenAIResponses:
    case ApiFormat::Minimax:
      break;
  }
  return ToolDialect::Anthropic;
}

// An empty base URL in the settings means the provider's configured default is used instead.
ToolCallEndpoint chat_endpoint(const Settings& settings) {
  const ProviderConfig provider = provider_config_by_name(infer_provider(settings));
  ToolCallEndpoint endpoint;
  endpoint.dialect = dialect_for(provider.api_format);
  endpoint.base_url = settings.base_url.empty() ? provider.base_url : settings.base_url;
  endpoint.api_key = settings.api_key;
  // The organization and project headers are added only for the OpenAI dialect, and each only when
  // it is set and not empty.
  if (endpoint.dialect == ToolDialect::OpenAI) {
    if (settings.openai_organization && !settings.openai_organization->empty())
      endpoint.extra_headers.emplace_back("OpenAI-Organization", *settings.openai_organization);
    if (settings.openai_project && !settings.openai_project->empty())
      endpoint.extra_headers.emplace_back("OpenAI-Project", *settings.openai_project);
  }
  return endpoint;
}

// The run's state: set up once, then turn after turn until the reply has no tool call.
class ToolChatRun {
 public:
  // The endpoint is computed once here and reused for every turn of the run.
  ToolChatRun(const ChatExchange& exchange, const EnhancedChatRequest& request, AppState& state,
              WindowEvents* window)
      : window_(window),
        executor_(request.project_path, state.mcp_manager),
        endpoint_(chat_endpoint(exchange.settings)) {
    AgentConfig config = AgentConfig::defaults();
    // This caps the loop in run() at kChatMaxModelCalls model calls.
    config.max_turns = kChatMaxModelCalls;
    config.project_path = request.project_path;
    // The MCP section is built from the server statuses at the moment the run starts, not
    // refreshed on later turns.
    config.system_prompt =
        chat_system_prompt() + mcp_tools_prompt_section(state.mcp_manager->statuses());
    // With the manager, the MCP tools the prompt names are offered and can be called.
    builder_ =
        MessageBuilder{std::move(config), exchange.settings.model, exchange.settings.temperature,
                       state.mcp_manager, exchange.settings.max_tokens};
    // The history starts with the stored messages minus the empty ones. Each tool turn then adds
    // two more messages.
    history_ = to_agent_messages(messages_for_request(exchange.stored));
  }

  // Runs every turn; answers the final text.
  Result<std::string, std::string> run() {
    // Each pass makes exactly one model call. If every reply asks for tools, the tools of the
    // tenth reply still run and the loop then ends without sending their results.
    for (std::uint32_t turn = 1; turn <= builder_.config.max_turns; ++turn) {
      auto reply = ask_model();
      if (!reply) return Err(std::move(reply.error()));
      auto& [text, tool_uses] = *reply;
      // Only non-empty text replaces the saved final text. A closing reply with no text keeps the
      // text of an earlier reply, and a run in which no reply has text answers "".
      if (!text.empty()) final_text_ = text;
      if (tool_uses.empty()) break;
      std::vector<ContentItem> reply_items;
      // The assistant turn holds its text first, then its calls in the model's order. The next
      // request therefore shows each call before the user turn that answers it.
      if (!text.empty()) reply_items.push_back(TextContent{std::move(text)});
      for (const auto& call : tool_uses) reply_items.push_back(call);
      history_.push_back({"assistant", std::move(reply_items)});
      history_.push_back({"user", run_tools(tool_uses)});
    }
    return final_text_;
  }

 private:
  // The request is rebuilt from the full history on every turn. Texts go out as "chat-event" text
  // through ChatReplyTexts. Each tool call is reported as soon as the stream delivers it. The
  // reply is then split into text and tool uses.
  Result<ReplyContent, std::string> ask_model() {
    const ClaudeRequest request = builder_.build_agent_request(history_);
    ChatReplyTexts texts(window_, ChatProgress::Events);
    auto reply = send_tool_turn(
        client_, endpoint_, request, [&texts](const TextSoFar& text) { texts.emit(text); },
        [this](const json& call) {
          // A call without an "input" member is reported with an empty object.
          const json* input = json_member(call, "input");
          emit_chat_event(window_, chat_event::ToolStart{json_string_or_empty(call, "name"),
                                                         input ? *input : json::object()});
        });
    if (!reply) return Err(std::move(reply.error()));
    return parse_response_content(*reply);
  }

  // One call after another, in the order the model wrote them; a failing tool is an answer
  // like any other.
  std::vector<ContentItem> run_tools(const std::vector<ToolUse>& calls) {
    std::vector<ContentItem> results;
    for (const auto& call : calls) {
      // std::get throws std::bad_variant_access if the executor answers with anything but a tool
      // result.
      ContentItem item = executor_.execute_tool(call);
      const auto& result = std::get<ToolResultContent>(item);
      // tool_result_ok leaves is_error absent, which is reported as success. tool_result_error
      // sets it, which is reported as failure.
      emit_chat_event(window_, chat_event::ToolEnd{call.name, result.content, !result.is_error});
      results.push_back(std::move(item));
    }
    return results;
  }

  // Not owned. send_chat_with_tools passes window.get(), and the caller's shared_ptr outlives the
  // run.
  WindowEvents* window_;
  ToolExecutor executor_;
  ToolCallEndpoint endpoint_;
  MessageBuilder builder_;
  std::vector<ClaudeMessage> history_;
  // One client for the run; its model calls set no time limit.
  http::HttpClient client_;
  std::string final_text_;
};

}  // namespace

// The function-local static is built once, on first use. C++ makes that initialization
// thread-safe.
const std::string& chat_system_prompt() {
  static const std::string prompt =
      "You are Quorvel AI Tandri, an AI assistant that helps users for non dev work.\n"
      "\n"
      "You have access to tools that allow you to read and write files, execute commands, and "
      "search through codebases.\n"
      "\n"
      "When the user asks you to do something that requires accessing files or running "
      "commands, use the appropriate tools.\n"
      "For simple questions or conversations, respond directly without using tools.\n"
      "\n"
      "Be concise and helpful. Explain what you're doing when using tools.";
  return prompt;
}

// begin_chat_exchange runs first in both modes, so the user's message is handled before any model
// call.
Result<std::string, std::string> send_chat_with_tools(const std::shared_ptr<WindowEvents>& window,
                                                      AppState& state,
                                                      const EnhancedChatRequest& request) {
  Database& db = *state.db;
  auto exchange = begin_chat_exchange(db, request.conversation_id, request.content);
  if (!exchange) return Err(std::move(exchange.error()));

  // Without tools, stream_plain_reply emits its own Done event. This path stores the reply but
  // does not title the conversation.
  if (!request.enable_tools) {
    auto reply = stream_plain_reply(*exchange, window, ChatProgress::Events);
    if (!reply) return reply;
    if (auto stored = store_chat_reply(db, *exchange, *reply); !stored)
      return Err(std::move(stored.error()));
    return reply;
  }

  // The run is a temporary object and lives only for this call.
  auto final_text = ToolChatRun(*exchange, request, state, window.get()).run();
  if (!final_text) return final_text;
  // Done is sent before storing. A storage or titling failure therefore comes after the window has
  // already seen the final text.
  emit_chat_event(window.get(), chat_event::Done{*final_text});
  if (auto stored = store_chat_reply(db, *exchange, *final_text); !stored)
    return Err(std::move(stored.error()));
  if (auto titled = title_new_conversation(db, *exchange); !titled)
    return Err(std::move(titled.error()));
  return final_text;
}

}  // namespace tandri
