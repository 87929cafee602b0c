/*
 * Tests send_chat_with_tools against a fake model peer that streams replies in the Anthropic,
 * OpenAI or Google dialect. Each reply is rendered from a replies::Turn: text pieces plus an
 * optional tool call. A test queues one reply per model turn, and the command runs each requested
 * tool in the project folder or on a connected MCP server. It sends the results in the next
 * request and ends on a turn that asks for no tool. The checks cover the "chat-event" sequence
 * (text, tool_start, tool_end, done), files written, stored rows, the title and each dialect's
 * follow-up body. Other tests cover the ten-call cap, unreadable arguments, unknown tools,
 * repeated finish reasons, mid-run errors and refusals.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "chat/chat_fixture.h"
#include "chat/tool_chat.h"
#include "peers/mcp_peer.h"

namespace tandri {
namespace {

using testing::done_event;
using testing::PeerReply;
using testing::text_event;
namespace replies = testing::replies;

// Arguments for write_file whose content holds two-byte characters. The bytes must survive the
// stream, the tool and the echo into the next request unchanged.
const json kWriteInput = {{"path", "note.txt"},
                          {"content",
                           "Gr\xC3\xBC\xC3\x9F"
                           "e"}};

// A turn that writes a file in the project folder, then one that answers.
std::vector<replies::Turn> script() {
  return {{{"I will ", "write it."}, replies::ToolCall{"call_1", "write_file", kWriteInput}},
          {{"Wrote ", "note.txt."}, std::nullopt}};
}

// Builds the tool_start event expected in the window for a tool name and its parsed input.
ordered_json tool_start(const std::string& tool, const json& input) {
  ordered_json out = ordered_json::object();
  out["type"] = "tool_start";
  out["tool"] = tool;
  out["input"] = ordered_json(input);
  return out;
}

// Builds the expected tool_end event; `result` is the text handed back to the model and `success`
// whether the tool succeeded.
ordered_json tool_end(const std::string& tool, const std::string& result, bool success) {
  ordered_json out = ordered_json::object();
  out["type"] = "tool_end";
  out["tool"] = tool;
  out["result"] = result;
  out["success"] = success;
  return out;
}

// Reduces events to their "type" strings, for checks on order and counts only.
std::vector<std::string> types(const std::vector<ordered_json>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(e["type"]);
  return out;
}

class ToolChat : public testing::ChatFixture {
 protected:
  // Reads a file from the fixture's project folder whole, as raw bytes.
  std::string project_file(const std::string& name) {
    std::ifstream file(project_ / name);
    return std::string((std::istreambuf_iterator<char>(file)), {});
  }
};

// One tool-calling dialect. base_suffix is appended to the peer URL in configure, and turn renders
// one Turn as that dialect's stream body.
struct Dialect {
  const char* provider;
  const char* model;
  const char* base_suffix;
  const char* path;
  std::string (*turn)(const replies::Turn&);
  bool leading_empty;  // the OpenAI role chunk carries an empty content of its own
};

// The suffixes "/" and "/v1///" still yield the same request paths. The base URL's trailing
// slashes and a trailing /v1 must not change where requests go.
const Dialect kDialects[] = {
    {"anthropic", "claude-sonnet-4-20250514", "", "/v1/messages", replies::anthropic_turn, false},
    // Formats without a dialect of their own speak Anthropic's.
    {"minimax", "minimax-m1", "/", "/v1/messages", replies::anthropic_turn, false},
    {"openai", "gpt-4o", "/v1///", "/v1/chat/completions", replies::openai_turn, true},
    {"google", "gemini-2.5-pro", "", "/v1beta/models/gemini-2.5-pro:streamGenerateContent",
     replies::google_turn, false},
};

TEST_F(ToolChat, EachDialectRunsAToolFeedsItBackAndStoresTheFinalText) {
  for (const auto& dialect : kDialects) {
    SCOPED_TRACE(dialect.provider);
    // A fresh project folder per dialect, so a note.txt left by an earlier dialect cannot satisfy
    // the file check.
    testing::TempDir project;
    configure(dialect.provider, dialect.model, "key-1", peer_.url() + dialect.base_suffix);
    for (const auto& turn : script())
      peer_.enqueue(dialect.path, PeerReply::stream(replies::split_every(dialect.turn(turn), 7)));
    const std::string conversation = new_conversation();
    const std::size_t requests_before = peer_.requests().size();
    const std::size_t events_before = app_.window->events().size();

    // Calls the command directly with the full request object, including the project folder the
    // tools work in.
    const Answer answer =
        app_.call("send_chat_with_tools", {{"request",
                                            {{"conversation_id", conversation},
                                             {"content", "Write a note"},
                                             {"project_path", project.path().string()},
                                             {"enable_tools", true}}}});
    ASSERT_TRUE(answer.ok) << answer.value.dump();
    EXPECT_EQ(answer.value, "Wrote note.txt.");

    std::ifstream file(project.path() / "note.txt");
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(file)), {}), kWriteInput["content"]);

    const auto all = events("chat-event");
    const std::vector<ordered_json> seen(all.begin() + events_before, all.end());
    // Seven events: two texts, tool_start, tool_end, two texts and done. OpenAI adds an empty text
    // at the start of each of its two turns, making nine.
    ASSERT_EQ(seen.size(), dialect.leading_empty ? 9u : 7u) << ordered_json(seen).dump();
    // The tool's result text is not fixed by the test. It is read from the tool_end event (index
    // 3, or 4 after the leading empty text) and reused in the expectations below.
    const std::string result = seen[dialect.leading_empty ? 4 : 3]["result"];
    std::vector<ordered_json> expected;
    if (dialect.leading_empty) expected.push_back(text_event(""));
    expected.push_back(text_event("I will "));
    expected.push_back(text_event("I will write it."));
    expected.push_back(tool_start("write_file", kWriteInput));
    expected.push_back(tool_end("write_file", result, true));
    if (dialect.leading_empty) expected.push_back(text_event(""));
    expected.push_back(text_event("Wrote "));
    expected.push_back(text_event("Wrote note.txt."));
    expected.push_back(done_event("Wrote note.txt."));
    EXPECT_EQ(seen, expected);

    EXPECT_EQ(stored(conversation),
              (std::vector<std::pair<std::string, std::string>>{{"user", "Write a note"},
                                                                {"assistant", "Wrote note.txt."}}));
    // Only the final text is stored for the assistant. The first exchange titles the conversation
    // with the user's message.
    EXPECT_EQ(title(conversation), "Write a note");

    const auto requests = peer_.requests();
    // Exactly two requests per dialect: the opening one, then one carrying the tool result.
    ASSERT_EQ(requests.size() - requests_before, 2u);
    const json first = json::parse(requests[requests_before].body);
    const json second = json::parse(requests[requests_before + 1].body);
    for (std::size_t i = requests_before; i < requests.size(); ++i)
      EXPECT_EQ(requests[i].path, dialect.path);

    const std::string provider = dialect.provider;
    if (provider == "anthropic" || provider == "minimax") {
      EXPECT_EQ(requests.back().header("x-api-key"), "key-1");
      EXPECT_EQ(requests.back().header("anthropic-version"), "2023-06-01");
      // The opening request carries the chat system prompt, ten tool definitions and temperature
      // 0.5.
      EXPECT_EQ(first["system"], chat_system_prompt());
      EXPECT_EQ(first["tools"].size(), 10u);
      EXPECT_EQ(first["temperature"], 0.5);
      // The follow-up replays the history: the user turn, the assistant turn as text plus a
      // tool_use block, and a user turn holding the tool_result keyed by call_1.
      EXPECT_EQ(second["messages"], json::parse(R"([
        {"role":"user","content":"Write a note"},
        {"role":"assistant","content":[{"type":"text","text":"I will write it."},
          {"type":"tool_use","id":"call_1","name":"write_file","input":)" +
                                                kWriteInput.dump() + R"(}]},
        {"role":"user","content":[{"type":"tool_result","tool_use_id":"call_1","content":)" +
                                                json(result).dump() + R"(}]}])"));
    } else if (provider == "openai") {
      EXPECT_EQ(requests.back().header("Authorization"), "Bearer key-1");
      EXPECT_EQ(first["messages"][0],
                (json{{"role", "system"}, {"content", chat_system_prompt()}}));
      EXPECT_EQ(first["tools"].size(), 10u);
      // This dialect caps output with max_completion_tokens instead of a temperature setting.
      EXPECT_EQ(first["max_completion_tokens"], 1024);
      const json& messages = second["messages"];
      // The four messages are system, user, the assistant turn with its tool_calls and text, then
      // the tool answer keyed by call id.
      ASSERT_EQ(messages.size(), 4u);
      EXPECT_EQ(messages[2]["tool_calls"][0]["id"], "call_1");
      EXPECT_EQ(messages[2]["content"], "I will write it.");
      EXPECT_EQ(messages[3],
                (json{{"role", "tool"}, {"tool_call_id", "call_1"}, {"content", result}}));
    } else {
      // The path carries no query string, but the full target must request server-sent events
      // through alt=sse.
      EXPECT_EQ(requests.back().target, std::string(dialect.path) + "?alt=sse");
      EXPECT_EQ(requests.back().header("x-goog-api-key"), "key-1");
      EXPECT_EQ(first["systemInstruction"]["parts"][0]["text"], chat_system_prompt());
      EXPECT_EQ(first["tools"][0]["functionDeclarations"].size(), 10u);
      EXPECT_FALSE(first.contains("temperature"));
      // The call and its answer carry the call's thought signature; the answer names the
      // function, not the call.
      const json& contents = second["contents"];
      // The three contents are the user turn, the model turn with the text part first and the call
      // second, and the user turn with the function's response.
      ASSERT_EQ(contents.size(), 3u);
      EXPECT_EQ(contents[1]["parts"][1],
                (json{{"functionCall", {{"args", kWriteInput}, {"name", "write_file"}}},
                      {"thoughtSignature", "sig-call_1"}}));
      EXPECT_EQ(contents[2],
                (json{{"role", "user"},
                      {"parts",
                       {{{"functionResponse",
                          {{"name", "write_file"}, {"response", {{"content", result}}}}},
                         {"thoughtSignature", "sig-call_1"}}}}}));
    }
  }
}

// Arguments nested deeper than the JSON reader takes cannot be read. The call is answered
// with the reason and the tool does not run (list_dir, given no path, would list the project
// folder); the chat goes on to its next turn.
TEST_F(ToolChat, ToolInputTooDeepToReadIsAnsweredWithoutRunningTheTool) {
  // Wraps an empty array 299 times, giving 300 nested arrays under the "path" key, deeper than the
  // reader accepts.
  json deep = json::array();
  for (int depth = 1; depth < 300; ++depth) deep = json::array({deep});
  const json input = {{"path", deep}};
  for (const auto& dialect : kDialects) {
    SCOPED_TRACE(dialect.provider);
    const std::string provider = dialect.provider;
    // That entry speaks the Anthropic dialect with the same path, so it would repeat the Anthropic
    // case.
    if (provider == "minimax") continue;  // Anthropic's dialect, already here
    // The Anthropic and OpenAI formats send the arguments as text of their own, whose
    // position is known; in Google's they are part of the event.
    const std::string reason = provider == "google"
                                   ? "recursion limit exceeded"
                                   : "recursion limit exceeded at line 1 column 264";
    configure(dialect.provider, dialect.model, "k", peer_.url() + dialect.base_suffix);
    peer_.enqueue(dialect.path,
                  PeerReply::stream({dialect.turn(
                      {{"Let me look."}, replies::ToolCall{"call_1", "list_dir", input}})}));
    // The second turn is text only; `{}` leaves the tool call empty, so the run ends there.
    peer_.enqueue(dialect.path, PeerReply::stream({dialect.turn({{"Could not look."}, {}})}));
    const std::string conversation = new_conversation();
    const std::size_t requests_before = peer_.requests().size();
    const std::size_t events_before = app_.window->events().size();

    const Answer answer = send_chat_with_tools(conversation, "Look", true);
    ASSERT_TRUE(answer.ok) << answer.value.dump();
    EXPECT_EQ(answer.value, "Could not look.");
    const auto all = events("chat-event");
    std::vector<ordered_json> tools;
    // Drops text events and keeps only tool and done events, whose sequence is fixed across
    // dialects.
    std::copy_if(all.begin() + events_before, all.end(), std::back_inserter(tools),
                 [](const ordered_json& e) { return e["type"] != "text"; });
    EXPECT_EQ(tools, (std::vector<ordered_json>{
                         tool_start("list_dir", json::object()),
                         tool_end("list_dir", "Invalid tool input: " + reason, false),
                         done_event("Could not look.")}));
    // The model is told, as the answer to its call.
    const auto requests = peer_.requests();
    ASSERT_EQ(requests.size() - requests_before, 2u);
    const std::string second = requests.back().body;
    // The same reason text is what the model receives as the answer to its call.
    EXPECT_NE(second.find("Invalid tool input: " + reason), std::string::npos);
  }
}

TEST_F(ToolChat, TenModelCallsAtMost) {
  configure("anthropic", "claude-sonnet-4-20250514", "k", peer_.url());
  int calls = 0;
  // A handler answers every request instead of a queue; `calls` counts the requests, and every
  // reply asks for list_dir with a new call id.
  peer_.set_handler([&calls](const testing::RecordedRequest&) {
    ++calls;
    // Every reply asks for a tool; the tenth has no text of its own.
    std::vector<std::string> pieces;
    // Turns 1 to 9 stream "Turn n"; the tenth streams no text.
    if (calls < 10) pieces.push_back("Turn " + std::to_string(calls));
    return PeerReply::stream({replies::anthropic_turn(
        {pieces,
         replies::ToolCall{"call_" + std::to_string(calls), "list_dir", {{"path", "."}}}})});
  });
  const std::string conversation = new_conversation();

  const Answer answer = send_chat_with_tools(conversation, "Keep looking", true);
  ASSERT_TRUE(answer.ok) << answer.value.dump();
  // The tenth reply adds no text, so the answer is the ninth turn's text, and exactly ten requests
  // were made.
  EXPECT_EQ(answer.value, "Turn 9");
  EXPECT_EQ(peer_.requests().size(), 10u);
  const auto seen = events("chat-event");
  const auto kinds = types(seen);
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "tool_end"), 10);
  // All ten requested tools ran, including the tenth, and only the done event follows the last
  // tool_end.
  EXPECT_EQ(kinds[kinds.size() - 2], "tool_end");
  EXPECT_EQ(seen.back(), done_event("Turn 9"));
  EXPECT_EQ(stored(conversation).back(),
            (std::pair<std::string, std::string>{"assistant", "Turn 9"}));
  // The last request carries the whole run: nine answered turns before it.
  EXPECT_EQ(json::parse(peer_.requests().back().body)["messages"].size(), 19u);
}

// A connected MCP server's tools are offered to the chat and its calls reach the server.
TEST_F(ToolChat, CallsTheToolsOfAConnectedMcpServer) {
  // A local MCP server. It must be saved and connected before the chat starts, so that its tools
  // are listed in the first request.
  testing::McpPeer mcp;
  const json server = {{"id", "s1"},
                       {"name", "Peer"},
                       {"server_url", mcp.url() + "/mcp"},
                       {"enabled", true},
                       {"created_at", "2025-01-02T03:04:05.678Z"},
                       {"updated_at", "2025-01-02T03:04:05.678Z"}};
  ASSERT_TRUE(app_.call("save_mcp_server", {{"config", server}}).ok);
  const Answer connected = app_.call("connect_mcp_server", {{"id", "s1"}});
  ASSERT_TRUE(connected.ok) << connected.value.dump();

  configure("anthropic", "claude-sonnet-4-20250514", "k", peer_.url());
  peer_.enqueue(
      "/v1/messages",
      PeerReply::stream({replies::anthropic_turn(
          {{"Echoing."}, replies::ToolCall{"call_1", "mcp_s1_echo", {{"text", "hi"}}}})}));
  peer_.enqueue("/v1/messages",
                PeerReply::stream({replies::anthropic_turn({{"It said hi."}, std::nullopt})}));

  const Answer answer = send_chat_with_tools(new_conversation(), "Echo hi", true);
  ASSERT_TRUE(answer.ok) << answer.value.dump();
  EXPECT_EQ(answer.value, "It said hi.");

  const json first = json::parse(peer_.requests().at(0).body);
  // The system prompt tells the model the name to call each MCP tool by.
  EXPECT_NE(first["system"].get<std::string>().find("(call it as: mcp_s1_echo)"),
            std::string::npos);
  const auto& tools = first["tools"];
  EXPECT_TRUE(std::any_of(tools.begin(), tools.end(),
                          [](const json& tool) { return tool["name"] == "mcp_s1_echo"; }));
  const auto seen = events("chat-event");
  const auto end = std::find_if(seen.begin(), seen.end(),
                                [](const ordered_json& e) { return e["type"] == "tool_end"; });
  ASSERT_NE(end, seen.end());
  // The server's reply to the echo call is passed back as JSON text and counted as a success.
  EXPECT_EQ(*end, tool_end("mcp_s1_echo", R"({"content":[{"text":"hi","type":"text"}]})", true));
}

TEST_F(ToolChat, OpenAiCallsRunOnceInIndexOrderAndAFailedToolIsAnAnswer) {
  configure("openai", "gpt-4o", "k", peer_.url());
  // Builds one stream event with a single choice holding the given delta and finish reason.
  const auto chunk = [](const json& delta, const json& finish) {
    return replies::sse_event(
        json{{"choices", {{{"index", 0}, {"delta", delta}, {"finish_reason", finish}}}}}.dump());
  };
  std::string first;
  // The call at index 1 streams before the one at index 0, so arrival order and index order
  // differ.
  first += chunk({{"tool_calls",
                   {{{"index", 1},
                     {"id", "call_b"},
                     {"function", {{"name", "no_such_tool"}, {"arguments", "{}"}}}}}}},
                 nullptr);
  first += chunk({{"tool_calls",
                   {{{"index", 0},
                     {"id", "call_a"},
                     {"function", {{"name", "write_file"}, {"arguments", kWriteInput.dump()}}}}}}},
                 nullptr);
  // Some servers repeat the finish reason; the calls must not run twice.
  first += chunk(json::object(), "tool_calls");
  first += chunk(json::object(), "tool_calls");
  // The "[DONE]" marker closes the stream after both finish chunks.
  first += replies::sse_event("[DONE]");
  peer_.enqueue("/v1/chat/completions", PeerReply::stream({first}));
  peer_.enqueue("/v1/chat/completions", PeerReply::stream({replies::openai_stream({"Done."})}));
  const std::string conversation = new_conversation();

  const Answer answer = send_chat_with_tools(conversation, "Go", true);
  ASSERT_TRUE(answer.ok) << answer.value.dump();
  const auto seen = events("chat-event");
  // Both calls start before either ends, and each runs once despite the repeated finish reason.
  // Runs follow index order, so write_file comes first.
  EXPECT_EQ(types(seen), (std::vector<std::string>{"tool_start", "tool_start", "tool_end",
                                                   "tool_end", "text", "text", "done"}));
  EXPECT_EQ(seen[0]["tool"], "write_file");
  EXPECT_EQ(seen[1]["tool"], "no_such_tool");
  EXPECT_EQ(seen[2]["success"], true);
  // An unknown tool fails its tool_end but still yields an answer, and the run goes on to the next
  // turn.
  EXPECT_EQ(seen[3], tool_end("no_such_tool", "Unknown tool: no_such_tool", false));
  EXPECT_EQ(project_file("note.txt"), kWriteInput["content"]);

  const json messages = json::parse(peer_.requests()[1].body)["messages"];
  ASSERT_EQ(messages.size(), 5u);  // system, user, assistant, two tool answers
  // The assistant turn had no text, so its content is sent as null next to both tool calls.
  EXPECT_EQ(messages[2]["content"], nullptr);
  EXPECT_EQ(messages[2]["tool_calls"].size(), 2u);
  // The tool answers are ordered by index, call_a before call_b.
  EXPECT_EQ(messages[3]["tool_call_id"], "call_a");
  EXPECT_EQ(messages[4]["tool_call_id"], "call_b");
  EXPECT_EQ(messages[4]["content"], "Unknown tool: no_such_tool");
}

TEST_F(ToolChat, AModelErrorMidStreamStoresNothingHalfWritten) {
  configure("anthropic", "claude-sonnet-4-20250514", "k", peer_.url());
  peer_.enqueue("/v1/messages", PeerReply::stream({replies::anthropic_turn(script()[0])}));
  const std::string second = replies::anthropic_turn({{"Wrote ", "note.txt."}, std::nullopt});
  peer_.enqueue(
      "/v1/messages",
      PeerReply::stream({second.substr(0, second.rfind("event:", second.find("note.txt."))),
                         replies::sse_event(replies::kAnthropicStreamError)}));
  const std::string conversation = new_conversation();

  const Answer answer = send_chat_with_tools(conversation, "Write a note", true);
  ASSERT_FALSE(answer.ok);
  EXPECT_EQ(answer.value["message"], "API error: " + std::string(replies::kAnthropicStreamError));
  // The tool's effect stays; the store holds the user's message alone, untitled.
  EXPECT_EQ(project_file("note.txt"), kWriteInput["content"]);
  EXPECT_EQ(stored(conversation),
            (std::vector<std::pair<std::string, std::string>>{{"user", "Write a note"}}));
  EXPECT_EQ(title(conversation), "New chat");
  const auto kinds = types(events("chat-event"));
  // No done event is emitted; the last event seen is the partial text from the failed turn.
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), "done"), 0);
  EXPECT_EQ(kinds.back(), "text");
}

TEST_F(ToolChat, RefusalsAndFailedStatuses) {
  const std::string conversation = new_conversation();
  // An empty key is refused before any request, and nothing is stored.
  configure("google", "gemini-2.5-pro", "", peer_.url());
  EXPECT_EQ(send_chat_with_tools(conversation, "Hi", true).value["message"],
            "API key not configured");
  EXPECT_TRUE(stored(conversation).empty());

  configure("google", "gemini-2.5-pro", "bad", peer_.url());
  // A 400 reply carrying the provider's error body becomes "API error: " plus that body; the user
  // message was already stored.
  peer_.enqueue("/v1beta/models/gemini-2.5-pro:streamGenerateContent",
                PeerReply::json(400, std::string(replies::kGoogleKeyError)));
  EXPECT_EQ(send_chat_with_tools(conversation, "Hi", true).value["message"],
            "API error: " + std::string(replies::kGoogleKeyError));
  EXPECT_EQ(stored(conversation).size(), 1u);

  // An unknown conversation fails on the foreign key before the model is called.
  EXPECT_EQ(send_chat_with_tools("no-such-conversation", "Hi", true).value["message"],
            "SQLite error: FOREIGN KEY constraint failed");
  // A request without content fails argument checking, naming the missing field.
  EXPECT_EQ(
      app_.call("send_chat_with_tools", {{"request", {{"conversation_id", conversation}}}}).value,
      "invalid args `request` for command `send_chat_with_tools`: missing field `content`");
  // Only the 400 call reached the peer, and none of these attempts emitted a window event.
  EXPECT_EQ(peer_.requests().size(), 1u);
  EXPECT_TRUE(app_.window->events().empty());
}

}  // namespace
}  // namespace tandri
