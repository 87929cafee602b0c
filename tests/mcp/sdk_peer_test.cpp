// The MCP client against the official SDK server (tests/peers/mcp): connecting with and
// without a token, discovery, tool calls, a restarted server and concurrent disconnects.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "mcp/client_manager.h"
#include "peers/http_peer.h"
#include "peers/mcp_peer.h"

namespace tandri {
namespace {

using testing::McpPeer;
using namespace std::chrono_literals;

MCPServerConfig record(const std::string& id, const std::string& url) {
  return {id, "Peer " + id, url, std::nullopt, std::nullopt, true, "", ""};
}

MCPServerConfig with_credentials(MCPServerConfig config, const std::string& secret) {
  config.oauth_client_id = McpPeer::kClientId;
  config.oauth_client_secret = secret;
  return config;
}

const McpServerState* state_of(const std::vector<McpServerState>& states, const std::string& id) {
  for (const auto& state : states)
    if (state.id == id) return &state;
  return nullptr;
}

std::string text_of(const McpToolResult& result) {
  if (!result.success) return "failed: " + result.error.value_or("");
  return result.result["content"][0]["text"].get<std::string>();
}

// The JSON-RPC method of each /mcp request the peer received ("" for none).
std::vector<std::string> mcp_methods(const McpPeer& peer) {
  std::vector<std::string> out;
  for (const auto& request : peer.requests()) {
    if (request["path"] != "/mcp") {
      out.push_back(request["path"]);
      continue;
    }
    auto body = json::parse(request["body"].get<std::string>(), nullptr, false);
    out.push_back(body.is_object() ? body.value("method", "") : "");
  }
  return out;
}

TEST(SdkPeer, ConnectsDiscoversAndCallsInBothReplyForms) {
  for (const bool json_replies : {false, true}) {
    SCOPED_TRACE(json_replies ? "JSON replies" : "event streams");
    McpPeer peer({json_replies});
    McpClientManager manager;
    ASSERT_TRUE(manager.connect_server(record("s1", peer.url())).ok());

    const auto states = manager.statuses();
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].status, McpServerStatus::Connected);
    EXPECT_EQ(states[0].name, "Peer s1");
    EXPECT_FALSE(states[0].last_error.has_value());
    std::vector<std::string> names;
    for (const auto& tool : states[0].tools) {
      EXPECT_EQ(tool.server_id, "s1");
      names.push_back(tool.name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"echo", "add", "fail", "sleep"}));
    EXPECT_EQ(states[0].tools[0].description, "Echoes the given text");
    EXPECT_EQ(states[0].tools[0].input_schema["properties"]["text"]["type"], "string");
    EXPECT_EQ(manager.connected_tools().size(), 4u);

    EXPECT_EQ(text_of(manager.call_tool("s1", "echo", {{"text", "hé"}})), "hé");
    EXPECT_EQ(text_of(manager.call_tool("s1", "add", {{"a", 2}, {"b", 40.5}})), "42.5");
    // A tool's own failure is still a successful call here; its result says so.
    const McpToolResult failed = manager.call_tool("s1", "fail", nullptr);
    ASSERT_TRUE(failed.success) << failed.error.value_or("");
    EXPECT_EQ(
        dump_compact(failed.result),
        R"({"content":[{"text":"the tool failed on purpose","type":"text"}],"isError":true})");

    // ids 1 and 2 went to initialize and tools/list; calls count on from 3.
    const auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 6u);
    EXPECT_EQ(mcp_methods(peer),
              (std::vector<std::string>{"initialize", "notifications/initialized", "tools/list",
                                        "tools/call", "tools/call", "tools/call"}));
    EXPECT_EQ(json::parse(requests[3]["body"].get<std::string>())["id"], 3);
    EXPECT_EQ(json::parse(requests[5]["body"].get<std::string>())["params"]["arguments"],
              json::object());
    for (const auto& request : requests) EXPECT_FALSE(request["headers"].contains("authorization"));
  }
}

TEST(SdkPeer, ConnectsWithAClientCredentialsToken) {
  McpPeer peer({.require_token = true});
  McpClientManager manager;
  ASSERT_TRUE(
      manager.connect_server(with_credentials(record("s1", peer.url()), McpPeer::kClientSecret))
          .ok());
  EXPECT_EQ(text_of(manager.call_tool("s1", "echo", {{"text", "with token"}})), "with token");

  const auto requests = peer.requests();
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[0]["path"], "/oauth/token");
  EXPECT_EQ(requests[0]["body"],
            "grant_type=client_credentials&client_id=peer-client&client_secret=peer-secret");
  EXPECT_FALSE(requests[0]["headers"].contains("authorization"));
  const std::string authorization = requests[1]["headers"]["authorization"];
  EXPECT_EQ(authorization.rfind("Bearer ", 0), 0u);
  EXPECT_EQ(authorization.find("Bearer ", 1), std::string::npos);  // the prefix once
  for (std::size_t i = 1; i < requests.size(); ++i)
    EXPECT_EQ(requests[i]["headers"]["authorization"], authorization);
}

TEST(SdkPeer, WrongOrMissingCredentials) {
  McpPeer peer({.require_token = true});
  McpClientManager manager;

  // A wrong secret: the token request fails, nothing goes to /mcp.
  auto refused = manager.connect_server(with_credentials(record("bad", peer.url()), "wrong"));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(),
            R"(OAuth request failed: 401 Unauthorized - {"error":"invalid_client"})");
  const auto states = manager.statuses();
  const McpServerState* bad = state_of(states, "bad");
  ASSERT_NE(bad, nullptr);
  EXPECT_EQ(bad->status, McpServerStatus::Error);
  EXPECT_EQ(bad->last_error,
            R"(OAuth failed: OAuth request failed: 401 Unauthorized - {"error":"invalid_client"})");
  EXPECT_TRUE(bad->tools.empty());
  EXPECT_EQ(mcp_methods(peer), std::vector<std::string>{"/oauth/token"});

  // A client id without a secret: no token is asked for, and the server refuses the rest.
  MCPServerConfig half = record("half", peer.url());
  half.oauth_client_id = McpPeer::kClientId;
  auto unauthorized = manager.connect_server(half);
  ASSERT_FALSE(unauthorized.ok());
  EXPECT_EQ(unauthorized.error(),
            "Connection failed: Failed to send initialized notification: 401 Unauthorized");
  EXPECT_EQ(state_of(manager.statuses(), "half")->last_error, unauthorized.error());
  const auto requests = peer.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_FALSE(requests[1]["headers"].contains("authorization"));
  EXPECT_FALSE(requests[2]["headers"].contains("authorization"));

  EXPECT_EQ(manager.call_tool("bad", "echo", json::object()).error, "Server bad not connected");
}

// Both limits against a tool that sleeps: the call's own limit, and the request limit, which
// ends a reply stream that goes quiet. The client stays connected either way.
TEST(SdkPeer, ToolCallsTimeOut) {
  McpPeer peer;
  struct Case {
    McpLimits limits;
    std::string error;
  };
  const Case cases[] = {
      {{10s, 15s, 1s}, "Tool execution timed out after 1 seconds"},
      {{1s, 15s, 10s}, "Tool execution failed: error decoding response body"},
  };
  for (const auto& c : cases) {
    McpClientManager manager(c.limits);
    ASSERT_TRUE(manager.connect_server(record("s1", peer.url())).ok());
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(manager.call_tool("s1", "sleep", {{"seconds", 5}}).error, c.error);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 4500ms);
    EXPECT_EQ(text_of(manager.call_tool("s1", "echo", {{"text", "still here"}})), "still here");
  }
}

// A restarted server knows neither the session nor the token: the client fetches a new token
// once, starts a new session once, and the call goes through.
TEST(SdkPeer, RenewsTokenAndSessionAfterTheServerRestarts) {
  auto peer = std::make_unique<McpPeer>(McpPeer::Options{.require_token = true});
  const int port = peer->port();
  McpClientManager manager;
  ASSERT_TRUE(
      manager.connect_server(with_credentials(record("s1", peer->url()), McpPeer::kClientSecret))
          .ok());
  EXPECT_EQ(text_of(manager.call_tool("s1", "echo", {{"text", "one"}})), "one");
  const auto old_requests = peer->requests();
  const auto old_session = old_requests.back()["headers"]["mcp-session-id"];

  peer->stop();
  peer = std::make_unique<McpPeer>(McpPeer::Options{.require_token = true, .port = port});
  EXPECT_EQ(text_of(manager.call_tool("s1", "echo", {{"text", "two"}})), "two");

  EXPECT_EQ(mcp_methods(*peer),
            (std::vector<std::string>{"tools/call", "/oauth/token", "tools/call", "initialize",
                                      "notifications/initialized", "tools/call"}));
  const auto requests = peer->requests();
  EXPECT_EQ(requests[2]["headers"]["mcp-session-id"], old_session);
  EXPECT_NE(requests[5]["headers"]["mcp-session-id"], old_session);
  EXPECT_NE(requests[5]["headers"]["authorization"], requests[0]["headers"]["authorization"]);
  EXPECT_EQ(manager.statuses()[0].status, McpServerStatus::Connected);

  // A server that is gone fails the call with the request's own error.
  peer->stop();
  const auto refused = manager.call_tool("s1", "echo", {{"text", "three"}});
  EXPECT_EQ(
      refused.error.value_or("").rfind("Tool execution failed: error sending request for url", 0),
      0u);
}

// A disconnect waits for the running call, whose answer still counts; a call that comes
// after the disconnect waits behind it and then finds no client. The states stay readable.
TEST(SdkPeer, DisconnectWaitsForRunningCalls) {
  McpPeer peer;
  auto manager = std::make_shared<McpClientManager>();
  ASSERT_TRUE(manager->connect_server(record("s1", peer.url())).ok());

  const auto call_started = std::chrono::steady_clock::now();
  auto running = std::async(std::launch::async, [&] {
    return manager->call_tool("s1", "sleep", {{"seconds", 2}});
  });
  while (mcp_methods(peer).size() < 4) std::this_thread::sleep_for(20ms);

  auto disconnect = std::async(std::launch::async, [&] {
    manager->disconnect_server("s1");
    return std::chrono::steady_clock::now();
  });
  std::this_thread::sleep_for(300ms);
  auto late_call = std::async(std::launch::async, [&] {
    return manager->call_tool("s1", "echo", {{"text", "late"}});
  });
  std::this_thread::sleep_for(300ms);
  // Neither the waiting disconnect nor the call behind it holds up the states.
  EXPECT_EQ(manager->statuses()[0].status, McpServerStatus::Connected);
  EXPECT_EQ(disconnect.wait_for(0s), std::future_status::timeout);

  EXPECT_EQ(text_of(running.get()), "slept 2s");
  // The call's own end is stamped only after it has let the disconnect go, so the
  // disconnect is measured against the answer, which cannot come before 2 s have passed.
  EXPECT_GE(disconnect.get() - call_started, 2s);
  EXPECT_EQ(late_call.get().error, "Server s1 not connected");
  const auto state = manager->statuses().at(0);
  EXPECT_EQ(state.status, McpServerStatus::Disconnected);
  EXPECT_TRUE(state.tools.empty());
  EXPECT_EQ(mcp_methods(peer).size(), 4u);  // the late call sent nothing
}

// A failed reconnect shows Error without tools, while the earlier client still answers; a
// disabled record is refused without a trace.
TEST(SdkPeer, FailedReconnectKeepsTheEarlierClient) {
  McpPeer peer;
  McpClientManager manager;
  ASSERT_TRUE(manager.connect_server(record("s1", peer.url())).ok());
  const std::string closed = testing::closed_port_url();
  auto failed = manager.connect_server(record("s1", closed));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(),
            "Connection failed: error sending request for url (" + closed + "/mcp)");
  const auto state = manager.statuses().at(0);
  EXPECT_EQ(state.status, McpServerStatus::Error);
  EXPECT_EQ(state.last_error, failed.error());
  EXPECT_TRUE(state.tools.empty());
  EXPECT_TRUE(manager.connected_tools().empty());
  EXPECT_EQ(text_of(manager.call_tool("s1", "echo", {{"text", "old client"}})), "old client");

  MCPServerConfig disabled = record("off", peer.url());
  disabled.enabled = false;
  EXPECT_EQ(manager.connect_server(disabled).error(), "Server is not enabled");
  EXPECT_EQ(state_of(manager.statuses(), "off"), nullptr);
}

}  // namespace
}  // namespace tandri
