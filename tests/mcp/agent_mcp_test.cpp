// An agent run whose model calls the tools of a connected MCP server, in each provider's
// format: the tools are offered under names the provider accepts, the prompt names them as
// the model must call them, and the calls reach the SDK peer.
#include <gtest/gtest.h>

#include "peers/http_peer.h"
#include "peers/mcp_peer.h"
#include "peers/provider_replies.h"
#include "support/app_fixture.h"

namespace tandri {
namespace {

using testing::AppFixture;
using testing::HttpPeer;
using testing::McpPeer;
using testing::PeerReply;
using testing::ScopedEnv;
using testing::TempDir;
namespace replies = testing::replies;

// The names the tools are expected under: the server id with its dashes turned to underscores,
// placed between the prefix mcp_ and the tool's own name.
const std::string kServerId = "3f2a9c1e-7b4d-4e8a-9f00-12ab34cd56ef";
const std::string kEcho = "mcp_3f2a9c1e_7b4d_4e8a_9f00_12ab34cd56ef_echo";
const std::string kFail = "mcp_3f2a9c1e_7b4d_4e8a_9f00_12ab34cd56ef_fail";

// One provider's wire format. It holds the model and the path the HttpPeer answers on, how a
// scripted turn becomes that provider's streamed reply, and where a request body keeps its tool
// declarations, schema and system prompt.
struct Format {
  std::string provider;
  std::string model;
  std::string path;
  // Renders one replies::Turn as the text the provider would stream back.
  std::string (*turn)(const replies::Turn&);
  // Where the request keeps its tool declarations and its system prompt.
  const json& (*declarations)(const json& body);
  // The key under which a declaration keeps its parameter schema: "input_schema" for anthropic,
  // "parameters" for the others.
  const char* schema_key;
  std::string (*system)(const json& body);
};

// The openai format reuses this too, since its request also has a top-level "tools" array; its
// entries wrap each tool in "function", which declaration unwraps.
const json& anthropic_tools(const json& body) {
  return body["tools"];
}
const json& google_tools(const json& body) {
  // Gemini nests every declaration inside the first entry of "tools".
  return body["tools"][0]["functionDeclarations"];
}
std::string anthropic_system(const json& body) {
  return body["system"];
}
std::string openai_system(const json& body) {
  return body["messages"][0]["content"];
}
std::string google_system(const json& body) {
  return body["systemInstruction"]["parts"][0]["text"];
}

// The declaration named `name`, flattened to {name, schema}; null when there is none.
json declaration(const Format& format, const json& body, const std::string& name) {
  // Both entry shapes are handled here, so the one helper serves all three formats.
  for (const auto& entry : format.declarations(body)) {
    // OpenAI-style entries are unwrapped from "function"; the other entries are used as they are.
    const json& tool = entry.contains("function") ? entry["function"] : entry;
    if (tool["name"] == name)
      return {{"name", name},
              {"description", tool["description"]},
              {"schema", tool.value(format.schema_key, json())}};
  }
  // A null lets the caller assert the declaration exists before it reads its fields.
  return nullptr;
}

class AgentWithMcp : public ::testing::Test {
 protected:
  // The server is saved before it is connected, because connect_mcp_server looks the config up by
  // id.
  AgentWithMcp() {
    const json config = {{"id", kServerId},
                         {"name", "Peer"},
                         {"server_url", mcp_.url() + "/mcp"},
                         {"enabled", true},
                         {"created_at", "2025-01-02T03:04:05.678Z"},
                         {"updated_at", "2025-01-02T03:04:05.678Z"}};
    EXPECT_TRUE(app_.call("save_mcp_server", {{"config", config}}).ok);
    Answer connected = app_.call("connect_mcp_server", {{"id", kServerId}});
    EXPECT_TRUE(connected.ok) << connected.value;
  }

  // Runs a task whose model calls echo, then fail, then answers.
  std::vector<ordered_json> run(const Format& format, HttpPeer& provider) {
    // base_url points the provider at the test's HttpPeer, and the key only has to be present.
    Settings settings;
    settings.provider = format.provider;
    settings.model = format.model;
    settings.api_key = "key";
    settings.base_url = provider.url();
    EXPECT_TRUE(app_.state->db->save_settings(settings).ok());
    // There are three turns, so each run makes three provider requests; the test checks that
    // count.
    const std::vector<replies::Turn> script = {
        {{"Echoing."}, replies::ToolCall{"call_1", kEcho, {{"text", "hi"}}}},
        {{"Failing."}, replies::ToolCall{"call_2", kFail, json::object()}},
        {{"Done."}, std::nullopt},
    };
    // Every reply is queued before the run starts, because the agent asks for them one per turn on
    // the same path.
    for (const auto& turn : script)
      provider.enqueue(format.path, PeerReply::stream({format.turn(turn)}));

    // The window keeps events across runs, so only events after this index belong to this run.
    const std::size_t seen = app_.window->events().size();
    Answer task = app_.call("create_task", {{"title", "T"}, {"description", "Use MCP"}});
    const json request = {{"task_id", task.value["id"]},
                          {"message", "Use MCP"},
                          {"project_path", project_.path().string()},
                          {"max_turns", 10}};
    Answer answer = app_.call("run_task_agent", {{"request", request}});
    EXPECT_EQ(answer.value, "Task completed successfully");
    const auto events = app_.window->events();
    std::vector<ordered_json> ends;
    // Each event is a pair, and its second member carries the payload.
    for (std::size_t i = seen; i < events.size(); ++i)
      if (events[i].second["type"] == "tool_end") ends.push_back(events[i].second);
    return ends;
  }

  // Members are built in declaration order. The temporary directory and both XDG variables
  // therefore exist before mcp_ and app_ are constructed.
  TempDir data_;
  ScopedEnv data_env_{"XDG_DATA_HOME", data_.path().c_str()};
  ScopedEnv config_env_{"XDG_CONFIG_HOME", (data_ / "config").c_str()};
  McpPeer mcp_;
  AppFixture app_;
  TempDir project_;
};

TEST_F(AgentWithMcp, ModelCallsMcpToolsInEveryFormat) {
  const Format formats[] = {
      {"anthropic", "claude-sonnet-4-20250514", "/v1/messages", replies::anthropic_turn,
       anthropic_tools, "input_schema", anthropic_system},
      {"openai", "gpt-4o", "/v1/chat/completions", replies::openai_turn, anthropic_tools,
       "parameters", openai_system},
      {"google", "gemini-2.5-pro", "/v1beta/models/gemini-2.5-pro:streamGenerateContent",
       replies::google_turn, google_tools, "parameters", google_system},
  };
  // The test first confirms that the server's schema has both keywords. Without that, the google
  // branch's erase calls would prove nothing.
  const json server_schema = app_.state->mcp_manager->connected_tools().at(0).input_schema;
  ASSERT_EQ(server_schema["additionalProperties"], false);
  ASSERT_TRUE(server_schema.contains("$schema"));

  for (const auto& format : formats) {
    SCOPED_TRACE(format.provider);
    // Each format gets a fresh provider peer, so requests() holds only that run's three requests.
    HttpPeer provider;
    const auto ends = run(format, provider);
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(ends[0]["tool"], kEcho);
    EXPECT_EQ(ends[0]["result"], R"({"content":[{"text":"hi","type":"text"}]})");
    EXPECT_EQ(ends[0]["success"], true);
    // A result the tool marks as failed is a failed tool result, its text unchanged.
    EXPECT_EQ(ends[1]["tool"], kFail);
    EXPECT_EQ(
        ends[1]["result"],
        R"({"content":[{"text":"the tool failed on purpose","type":"text"}],"isError":true})");
    EXPECT_EQ(ends[1]["success"], false);

    const auto requests = provider.requests();
    ASSERT_EQ(requests.size(), 3u);
    // Only the first request's declarations and system prompt are checked.
    const json body = json::parse(requests[0].body);
    const json echo = declaration(format, body, kEcho);
    ASSERT_FALSE(echo.is_null());
    EXPECT_EQ(echo["description"], "Echoes the given text (MCP tool from server 'Peer')");
    EXPECT_FALSE(declaration(format, body, kFail).is_null());
    // Worked example: with a server schema of {"$schema":…,"additionalProperties":false,"type":…},
    // google must receive only {"type":…}.
    if (format.provider == "google") {
      // Gemini refuses these keywords; everything else of the schema stays.
      json expected = server_schema;
      expected.erase("$schema");
      expected.erase("additionalProperties");
      EXPECT_EQ(echo["schema"], expected);
    } else {
      EXPECT_EQ(echo["schema"], server_schema);
    }
    // The prompt lists the tool under its short name, echo, and also gives the full name the model
    // must call.
    EXPECT_NE(
        format.system(body).find("\nMCP (Model Context Protocol) Tools:\nServer '" + kServerId +
                                 "' is connected with tools:\n  - echo: Echoes the given text "
                                 "(call it as: " +
                                 kEcho + ")\n"),
        std::string::npos);
  }

  // Every call reached the server: echo and fail in each of the three runs.
  int calls = 0;
  // A request is counted when its raw body contains the text "tools/call", which leaves out the
  // handshake and listing requests.
  for (const auto& request : mcp_.requests())
    if (request["body"].get<std::string>().find("tools/call") != std::string::npos) ++calls;
  EXPECT_EQ(calls, 6);
}

}  // namespace
}  // namespace tandri
