// The MCP client's exact framing and failure texts, against a scripted loopback server.
// The official SDK server is in sdk_peer_test.cpp.
#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <thread>

#include "mcp/client_manager.h"
#include "mcp/http_client.h"
#include "mcp/oauth.h"
#include "peers/http_peer.h"
#include "peers/provider_replies.h"
#include "support/peak_memory.h"

namespace tandri {
namespace {

using testing::HttpPeer;
using testing::peak_growth;
using testing::PeerReply;
using testing::RecordedRequest;
using namespace std::chrono_literals;

const std::string kInitReply =
    R"({"jsonrpc":"2.0","id":1,"result":{"protocolVersion":"2024-11-05","capabilities":{}}})";

PeerReply with_session(PeerReply reply, std::string session) {
  reply.headers.emplace_back("Mcp-Session-Id", std::move(session));
  return reply;
}

// Queues the replies of a whole connection: initialize, the notification, tools/list.
void enqueue_handshake(HttpPeer& peer, const std::string& tools_reply) {
  peer.enqueue("/mcp", with_session(PeerReply::json(200, kInitReply), "sess-1"));
  peer.enqueue("/mcp", PeerReply::text(202, ""));
  peer.enqueue("/mcp", PeerReply::json(200, tools_reply));
}

// A token reply whose body goes on far past any token reply's size.
PeerReply endless_token_reply(int status) {
  PeerReply reply = PeerReply::stream({R"({"access_token":")", R"("})"});
  reply.status = status;
  reply.content_type = "application/json";
  reply.filler = std::size_t{32} << 20;
  return reply;
}

// How many replies the client stopped reading. The peer finds out at its next write, so
// this waits a little for `expected`.
std::size_t unfinished_replies(const HttpPeer& peer, std::size_t expected) {
  const auto until = std::chrono::steady_clock::now() + 5s;
  while (peer.unfinished_replies() < expected && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(10ms);
  return peer.unfinished_replies();
}

std::size_t header_count(const RecordedRequest& request, std::string_view name) {
  return std::count_if(request.headers.begin(), request.headers.end(), [&](const auto& header) {
    return header.first.size() == name.size() &&
           std::equal(name.begin(), name.end(), header.first.begin(),
                      [](char a, char b) { return std::tolower(a) == std::tolower(b); });
  });
}

TEST(HttpMcpClient, SendsTheHandshakeListAndCallsAsJsonRpc) {
  HttpPeer peer;
  enqueue_handshake(peer, R"({"jsonrpc":"2.0","id":2,"result":{"tools":[]}})");
  peer.enqueue("/mcp", PeerReply::json(200, R"({"jsonrpc":"2.0","id":3,"result":{}})"));
  peer.enqueue("/mcp", PeerReply::json(200, R"({"jsonrpc":"2.0","id":4,"result":{}})"));

  HttpMcpClient client(peer.url(), "tok-123");
  ASSERT_TRUE(client.initialize().ok());
  ASSERT_TRUE(client.list_tools().ok());
  ASSERT_TRUE(client.call_tool("get:data", nullptr).ok());
  ASSERT_TRUE(client.call_tool("echo", json::parse(R"({"z":1,"a":{"y":2,"b":3}})")).ok());

  const auto requests = peer.requests();
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[0].body,
            R"({"id":1,"jsonrpc":"2.0","method":"initialize","params":{"capabilities":{},)"
            R"("clientInfo":{"name":"quorvel-tandri","title":"Quorvel AI Tandri Desktop",)"
            R"("version":"0.1.0"},"protocolVersion":"2024-11-05"}})");
  EXPECT_EQ(requests[1].body,
            R"({"jsonrpc":"2.0","method":"notifications/initialized","params":{}})");
  EXPECT_EQ(requests[2].body, R"({"id":2,"jsonrpc":"2.0","method":"tools/list","params":{}})");
  EXPECT_EQ(
      requests[3].body,
      R"({"id":3,"jsonrpc":"2.0","method":"tools/call","params":{"arguments":{},"name":"get:data"}})");
  EXPECT_EQ(
      requests[4].body,
      R"({"id":4,"jsonrpc":"2.0","method":"tools/call","params":{"arguments":{"a":{"b":3,"y":2},"z":1},"name":"echo"}})");
  for (std::size_t i = 0; i < requests.size(); ++i) {
    const auto& request = requests[i];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/mcp");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    // Every request accepts both forms of answer, the notification included.
    EXPECT_EQ(request.header("Accept"), "application/json, text/event-stream");
    EXPECT_EQ(request.header("Authorization"), "Bearer tok-123");
    EXPECT_EQ(header_count(request, "Authorization"), 1u);
    EXPECT_EQ(request.header("Mcp-Session-Id"),
              i == 0 ? std::nullopt : std::optional<std::string>("sess-1"));
  }
}

TEST(HttpMcpClient, HandshakeFailures) {
  struct Case {
    std::string name;
    std::vector<PeerReply> replies;
    std::string error;
  };
  PeerReply bad_session = PeerReply::json(200, kInitReply);
  bad_session.headers.emplace_back("Mcp-Session-Id", "caf\xC3\xA9");
  const Case cases[] = {
      {"an HTML page",
       {PeerReply::text(200, "<html>hi</html>", "text/html")},
       "error decoding response body"},
      {"no body", {PeerReply::text(202, "")}, "error decoding response body"},
      {"a session id that is no plain text", {bad_session}, "failed to convert header to a str"},
      {"a refused notification",
       {PeerReply::json(200, kInitReply), PeerReply::text(400, "no")},
       "Failed to send initialized notification: 400 Bad Request"},
      {"a notification answered 404",
       {PeerReply::json(200, kInitReply), PeerReply::text(404, "")},
       "Failed to send initialized notification: 404 Not Found"},
  };
  for (const auto& c : cases) {
    HttpPeer peer;
    for (const auto& reply : c.replies) peer.enqueue("/mcp", reply);
    HttpMcpClient client(peer.url(), std::nullopt);
    auto result = client.initialize();
    ASSERT_FALSE(result.ok()) << c.name;
    EXPECT_EQ(result.error().message, c.error) << c.name;
  }
}

TEST(HttpMcpClient, AcceptsAnyStatusWithAJsonBody) {
  HttpPeer peer;
  peer.enqueue("/mcp", PeerReply::json(500, R"({"jsonrpc":"2.0","id":1,"error":{"code":1}})"));
  peer.enqueue("/mcp", PeerReply::text(202, ""));
  HttpMcpClient client(peer.url(), std::nullopt);
  auto reply = client.initialize();
  ASSERT_TRUE(reply.ok()) << reply.error().message;
  EXPECT_EQ((*reply)["error"]["code"], 1);
  // Without a session id from the server, no later request carries one.
  EXPECT_FALSE(peer.requests()[1].header("Mcp-Session-Id").has_value());
}

// An event-stream answer: the response is the first message that is no notification or
// request of the server's; the stream may stay open after it.
TEST(HttpMcpClient, ReadsTheResponseOutOfAnEventStream) {
  HttpPeer peer;
  namespace replies = testing::replies;
  PeerReply stream = PeerReply::stream(
      {": keep-alive\n\n",
       replies::sse_event(R"({"jsonrpc":"2.0","method":"notifications/progress","params":{}})",
                          "message"),
       "event: message\ndata: {\"jsonrpc\":\"2.0\",\n",
       "data: \"id\":3,\"result\":{\"ok\":true}}\n\n",
       replies::sse_event(R"({"jsonrpc":"2.0","id":99,"result":"late"})")});
  stream.piece_delay = 50ms;
  peer.enqueue("/mcp", stream);
  HttpMcpClient client(peer.url(), std::nullopt);
  auto reply = client.call_tool("x", json::object());
  ASSERT_TRUE(reply.ok()) << reply.error().message;
  EXPECT_EQ(*reply, json::parse(R"({"jsonrpc":"2.0","id":3,"result":{"ok":true}})"));

  peer.enqueue("/mcp", PeerReply::stream({replies::sse_event(
                           R"({"jsonrpc":"2.0","method":"notifications/message"})")}));
  auto none = client.call_tool("x", json::object());
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().message, "error decoding response body");
}

TEST(HttpMcpClient, ErrorsShowTheUrlWithoutCredentials) {
  const std::string closed = testing::closed_port_url();
  HttpMcpClient client("http://user:pw@" + closed.substr(7) + "/api?api_key=s3cret", std::nullopt);
  auto result = client.initialize();
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message, "error sending request for url (" + closed + "/api/mcp)");

  HttpMcpClient empty("", std::nullopt);
  EXPECT_EQ(empty.initialize().error().message, "builder error");
  HttpPeer peer;
  HttpMcpClient line_break(peer.url(), "tok\nInjected: yes");
  EXPECT_EQ(line_break.initialize().error().message, "builder error");
  EXPECT_TRUE(peer.requests().empty());
}

// The token and the session id go to the server's own endpoint only: a redirect elsewhere
// is not followed.
TEST(HttpMcpClient, FollowsNoRedirect) {
  HttpPeer peer;
  HttpPeer elsewhere;
  PeerReply redirect = PeerReply::text(307, "");
  redirect.headers.emplace_back("Location", elsewhere.url() + "/mcp");
  peer.enqueue("/mcp", redirect);
  HttpMcpClient client(peer.url(), "tok");
  EXPECT_EQ(client.initialize().error().message, "error decoding response body");
  EXPECT_TRUE(elsewhere.requests().empty());
}

TEST(HttpMcpClient, TokensTravelOnlyOverHttpsOrToLoopback) {
  // Refused before anything is sent: no such host is ever looked up.
  HttpMcpClient client("http://mcp.example.invalid/mcp", "tok");
  EXPECT_EQ(client.initialize().error().message,
            "refusing to send an access token over plain HTTP to http://mcp.example.invalid/mcp");
  auto token =
      fetch_oauth_token("http://user:pw@mcp.example.invalid/mcp?k=v", {"id", "secret"}, {});
  EXPECT_EQ(token.error(),
            "OAuth request failed: refusing to send credentials over plain HTTP to "
            "http://mcp.example.invalid/oauth/token");
}

TEST(OAuthToken, SendsTheClientCredentialsGrant) {
  HttpPeer peer;
  peer.enqueue("/api/oauth/token",
               PeerReply::json(200, R"({"access_token":"t-1","expires_in":60})"));
  auto token = fetch_oauth_token(peer.url() + "/api/mcp/mcp", {"my id", "s&cret=1"}, {});
  ASSERT_TRUE(token.ok()) << token.error();
  EXPECT_EQ(*token, "t-1");
  const RecordedRequest request = peer.last_request();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, "/api/oauth/token");
  EXPECT_EQ(request.header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_FALSE(request.header("Authorization").has_value());
  EXPECT_EQ(request.body,
            "grant_type=client_credentials&client_id=my+id&client_secret=s%26cret%3D1");

  peer.enqueue("/oauth/token", PeerReply::json(200, R"({"access_token":""})"));
  auto empty = fetch_oauth_token(peer.url() + "/", {"", ""}, {});
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(*empty, "");
  EXPECT_EQ(peer.last_request().body, "grant_type=client_credentials&client_id=&client_secret=");
}

TEST(OAuthToken, FailureTexts) {
  struct Case {
    std::string name;
    PeerReply reply;
    std::string error;
  };
  PeerReply late = PeerReply::json(200, R"({"access_token":"t"})");
  late.head_delay = 2500ms;
  const Case cases[] = {
      {"refused", PeerReply::text(401, "denied"),
       "OAuth request failed: 401 Unauthorized - denied"},
      {"not JSON", PeerReply::text(200, "<html></html>", "text/html"),
       "error decoding response body"},
      {"a number", PeerReply::json(200, R"({"access_token":42})"),
       "No access_token in OAuth response"},
      {"no object", PeerReply::json(200, R"(["t"])"), "No access_token in OAuth response"},
      {"too late", late, "OAuth request timed out after 1 seconds"},
      {"too long", endless_token_reply(200),
       "error decoding response body: reply larger than 1 MiB"},
      {"refused at length", endless_token_reply(400), "OAuth request failed: 400 Bad Request - "},
  };
  for (const auto& c : cases) {
    HttpPeer peer;
    peer.enqueue("/oauth/token", c.reply);
    auto token = fetch_oauth_token(peer.url() + "/mcp", {"id", "secret"}, {.token_request = 1s});
    ASSERT_FALSE(token.ok()) << c.name;
    EXPECT_EQ(token.error(), c.error) << c.name;
    EXPECT_EQ(token.error().find("secret"), std::string::npos) << c.name;
    // A body past the limit is not read to its end.
    const std::size_t unfinished = c.reply.filler > 0 ? 1 : 0;
    EXPECT_EQ(unfinished_replies(peer, unfinished), unfinished) << c.name;
  }
  HttpPeer peer;
  peer.enqueue("/oauth/token", PeerReply::text(599, "busy"));
  EXPECT_EQ(fetch_oauth_token(peer.url(), {"id", "s"}, {}).error(),
            "OAuth request failed: 599 <unknown status code> - busy");
  const std::string closed = testing::closed_port_url();
  EXPECT_EQ(fetch_oauth_token(closed + "/mcp", {"id", "s"}, {}).error(),
            "OAuth request failed: error sending request for url (" + closed + "/oauth/token)");
}

// A slow head times out; a body that comes late after a prompt head does not.
TEST(OAuthToken, TheLimitCoversTheHeadOnly) {
  HttpPeer peer;
  // The head goes out alone; the body follows after the limit has passed.
  PeerReply late_body = PeerReply::stream({"", R"({"access_token":"slow"})"});
  late_body.content_type = "application/json";
  late_body.piece_delay = 1500ms;
  peer.enqueue("/oauth/token", late_body);
  auto token = fetch_oauth_token(peer.url(), {"id", "s"}, {.token_request = 1s});
  ASSERT_TRUE(token.ok()) << token.error();
  EXPECT_EQ(*token, "slow");
}

// The secret goes to the token URL alone: a redirect elsewhere is reported, not followed.
TEST(OAuthToken, FollowsNoRedirect) {
  HttpPeer peer;
  HttpPeer elsewhere;
  PeerReply redirect = PeerReply::text(302, "");
  redirect.headers.emplace_back("Location", elsewhere.url() + "/oauth/token");
  peer.enqueue("/oauth/token", redirect);
  EXPECT_EQ(fetch_oauth_token(peer.url(), {"id", "s"}, {}).error(),
            "OAuth request failed: 302 Found - ");
  EXPECT_TRUE(elsewhere.requests().empty());
}

// How the manager judges a tools/call reply.
TEST(McpToolCall, JudgesTheReply) {
  struct Case {
    PeerReply reply;
    bool success;
    std::string text;  // the error, or the result as compact JSON
  };
  const Case cases[] = {
      {PeerReply::json(200, R"({"jsonrpc":"2.0","id":3,"result":{"b":1,"a":[true]}})"), true,
       R"({"a":[true],"b":1})"},
      {PeerReply::json(500, R"({"id":3,"result":null})"), true, "null"},
      {PeerReply::json(200, R"({"id":3,"error":{"message":"m","code":-32602}})"), false,
       R"(Tool execution error: {"code":-32602,"message":"m"})"},
      {PeerReply::json(200, R"({"error":null,"result":1})"), false, "Tool execution error: null"},
      {PeerReply::json(200, R"({"jsonrpc":"2.0","id":3})"), false, "Invalid response format"},
      {PeerReply::json(200, R"([1])"), false, "Invalid response format"},
      {PeerReply::text(404, "Not Found"), false,
       "Tool execution failed: error decoding response body"},
  };
  for (const auto& c : cases) {
    HttpPeer peer;
    enqueue_handshake(peer, R"({"result":{"tools":[]}})");
    McpClientManager manager;
    ASSERT_TRUE(manager.connect_server({"s", "S", peer.url(), {}, {}, true, "", ""}).ok());
    peer.enqueue("/mcp", c.reply);
    const McpToolResult result = manager.call_tool("s", "t", json::object());
    EXPECT_EQ(result.success, c.success) << c.text;
    if (c.success) {
      EXPECT_EQ(dump_compact(result.result), c.text);
      EXPECT_FALSE(result.error.has_value());
    } else {
      EXPECT_TRUE(result.result.is_null());
      EXPECT_EQ(result.error, c.text);
    }
  }
  McpClientManager manager;
  EXPECT_EQ(manager.call_tool("", "t", json::object()).error, "Server  not connected");
}

// The request limit ends a silent server first; the call's own limit ends an exchange that
// outlasts it.
TEST(McpToolCall, TimeLimits) {
  struct Case {
    McpLimits limits;
    std::string error;
  };
  HttpPeer peer;
  const Case cases[] = {
      {{1s, 15s, 5s},
       "Tool execution failed: error sending request for url (" + peer.url() + "/mcp)"},
      {{5s, 15s, 1s}, "Tool execution timed out after 1 seconds"},
  };
  for (const auto& c : cases) {
    enqueue_handshake(peer, R"({"result":{"tools":[]}})");
    McpClientManager manager(c.limits);
    ASSERT_TRUE(manager.connect_server({"s", "S", peer.url(), {}, {}, true, "", ""}).ok());
    PeerReply silent = PeerReply::json(200, R"({"result":{}})");
    silent.head_delay = 2500ms;
    peer.enqueue("/mcp", silent);
    EXPECT_EQ(manager.call_tool("s", "t", json::object()).error, c.error);
  }
}

// A reply past the size limit is refused as it passes it, in either form, and not read on;
// one just within it is read.
TEST(McpToolCall, RefusesRepliesPastTheSizeLimit) {
  struct Case {
    std::string name;
    PeerReply reply;
    std::string error;  // none: the call succeeds
    std::size_t unfinished;
  };
  const std::string result_start = R"({"jsonrpc":"2.0","id":3,"result":{"text":")";
  const std::string result_end = R"("}})";
  constexpr std::size_t kLimit = std::size_t{1} << 20;
  const auto body = [&](std::vector<std::string> pieces, std::size_t filler) {
    PeerReply reply = PeerReply::stream(std::move(pieces));
    reply.content_type = "application/json";
    reply.filler = filler;
    return reply;
  };
  const auto events = [&](std::size_t filler) {
    PeerReply reply =
        PeerReply::stream({"event: message\ndata: " + result_start, result_end + "\n\n"});
    reply.filler = filler;
    return reply;
  };
  const std::size_t endless = std::size_t{32} << 20;
  const Case cases[] = {
      {"a JSON body", body({result_start, result_end}, endless),
       "Tool execution failed: error decoding response body: reply larger than 1 MiB", 1},
      {"an event stream", events(endless),
       "Tool execution failed: error decoding response body: reply larger than 1 MiB", 1},
      {"a JSON body within the limit",
       body({result_start, result_end}, kLimit - result_start.size() - result_end.size()), "", 0},
  };
  for (const auto& c : cases) {
    HttpPeer peer;
    enqueue_handshake(peer, R"({"result":{"tools":[]}})");
    McpClientManager manager({.reply_bytes = kLimit});
    ASSERT_TRUE(manager.connect_server({"s", "S", peer.url(), {}, {}, true, "", ""}).ok());
    peer.enqueue("/mcp", c.reply);
    const McpToolResult result = manager.call_tool("s", "t", json::object());
    if (c.error.empty()) {
      EXPECT_TRUE(result.success) << c.name << ": " << result.error.value_or("");
      EXPECT_EQ(result.result["text"].get_ref<const std::string&>().size(), c.reply.filler);
    } else {
      EXPECT_EQ(result.error, c.error) << c.name;
    }
    EXPECT_EQ(unfinished_replies(peer, c.unfinished), c.unfinished) << c.name;
  }
}

// A long tool result costs about twice its size while the reply is read and parsed, in
// either form of body: the body not yet parsed, the result's text, and the parser's own
// copy of it for its messages; memory the parse is done with leaves the process at once.
// Those two buffers grow by doubling, so for a moment one is held twice: at this size the
// peak is about 2.1 times the reply (it would be 3 times, and 4 for an event stream, if the
// body were held whole).
TEST(McpToolCall, ALongReplyPeaksAtAboutTwiceItsSize) {
  // Big buffers are mapped whatever this process did before, so that freeing them shows.
  mallopt(M_MMAP_THRESHOLD, 256 << 10);
  const std::string result_start = R"({"jsonrpc":"2.0","id":3,"result":{"text":")";
  const std::string result_end = R"("}})";
  constexpr std::size_t kText = std::size_t{56} << 20;
  PeerReply body = PeerReply::stream({result_start, result_end});
  body.content_type = "application/json";
  PeerReply events =
      PeerReply::stream({"event: message\ndata: " + result_start, result_end + "\n\n"});
  for (auto [name, reply] :
       {std::pair{"a JSON body", body}, std::pair{"an event stream", events}}) {
    HttpPeer peer;
    enqueue_handshake(peer, R"({"result":{"tools":[]}})");
    McpClientManager manager;
    ASSERT_TRUE(manager.connect_server({"s", "S", peer.url(), {}, {}, true, "", ""}).ok());
    reply.filler = kText;
    peer.enqueue("/mcp", reply);
    McpToolResult result;
    const auto growth = peak_growth([&] { result = manager.call_tool("s", "t", json::object()); });
    if (!growth) GTEST_SKIP() << "the peak resident size cannot be restarted here";
    ASSERT_TRUE(result.success) << name << ": " << result.error.value_or("");
    EXPECT_EQ(result.result["text"].get_ref<const std::string&>().size(), kText) << name;
    const double peak = static_cast<double>(*growth) / kText;
    EXPECT_LT(peak, 2.5) << name << ": the peak was " << peak << " times the reply";
  }
}

// The call's limit covers a token renewal after a 401 and the request sent again: a token
// server that is slow to answer, or whose body comes slowly, ends the call at its limit,
// long before the token would have come.
TEST(McpToolCall, TheLimitCoversATokenRenewal) {
  struct Case {
    std::string name;
    PeerReply token_reply;
  };
  PeerReply silent = PeerReply::json(200, R"({"access_token":"t2"})");
  silent.head_delay = 5s;
  PeerReply trickle = PeerReply::stream({"", "{", R"("access_token")", ":", R"("t2")", "}"});
  trickle.content_type = "application/json";
  trickle.piece_delay = 1s;
  const Case cases[] = {{"a late head", silent}, {"a trickling body", trickle}};
  for (const auto& c : cases) {
    HttpPeer peer;
    peer.enqueue("/oauth/token", PeerReply::json(200, R"({"access_token":"t1"})"));
    enqueue_handshake(peer, R"({"result":{"tools":[]}})");
    McpClientManager manager({.request = 10s, .tool_call = 1s});
    ASSERT_TRUE(manager.connect_server({"s", "S", peer.url(), "id", "secret", true, "", ""}).ok());
    peer.enqueue("/mcp", PeerReply::text(401, ""));
    peer.enqueue("/oauth/token", c.token_reply);
    peer.enqueue("/mcp", PeerReply::json(200, R"({"result":{}})"));
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(manager.call_tool("s", "t", json::object()).error,
              "Tool execution timed out after 1 seconds")
        << c.name;
    // The token would have come after 5 seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3500ms) << c.name;
  }
}

// A call that meets a 401 while another call renews the token waits for that renewal only
// until its own limit.
TEST(McpToolCall, WaitsForAnotherCallsRenewalOnlyUntilItsLimit) {
  HttpPeer peer;
  peer.enqueue("/oauth/token", PeerReply::json(200, R"({"access_token":"t1"})"));
  enqueue_handshake(peer, R"({"result":{"tools":[]}})");
  McpClientManager manager({.request = 5s, .token_request = 10s, .tool_call = 4s});
  ASSERT_TRUE(manager.connect_server({"s", "S", peer.url(), "id", "secret", true, "", ""}).ok());
  // The first call's refusal comes late, after the second call has begun renewing the
  // token, which takes until past the first call's limit.
  PeerReply late_refusal = PeerReply::text(401, "");
  late_refusal.head_delay = 2500ms;
  peer.enqueue("/mcp", late_refusal);
  peer.enqueue("/mcp", PeerReply::text(401, ""));
  PeerReply slow_token = PeerReply::stream({"", R"({"access_token":"t2"})"});
  slow_token.content_type = "application/json";
  slow_token.piece_delay = 5s;
  peer.enqueue("/oauth/token", slow_token);

  const auto started = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration first_took{};
  std::optional<std::string> first_error;
  std::thread first([&] {
    first_error = manager.call_tool("s", "t", json::object()).error;
    first_took = std::chrono::steady_clock::now() - started;
  });
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(manager.call_tool("s", "t", json::object()).error,
            "Tool execution timed out after 4 seconds");
  first.join();
  EXPECT_EQ(first_error, "Tool execution timed out after 4 seconds");
  // The second call's renewal ends at its own limit, 5.5 seconds in.
  EXPECT_LT(first_took, 5s);
}

TEST(McpDiscovery, ToolsFromTheListing) {
  EXPECT_TRUE(tools_from_listing(json::parse(R"({"error":{"code":1}})"), "s").empty());
  EXPECT_TRUE(tools_from_listing(json::parse(R"({"result":{"tools":{}}})"), "s").empty());
  EXPECT_TRUE(tools_from_listing(json::parse(R"([])"), "s").empty());
  const auto tools = tools_from_listing(
      json::parse(R"({"result":{"tools":[{"name":"a","description":"d","inputSchema":{"z":1,"a":2}},
                     {"name":7},{"name":"a","inputSchema":null},"odd"]}})"),
      "srv");
  ASSERT_EQ(tools.size(), 4u);
  EXPECT_EQ(dump_compact(to_json(tools[0])),
            R"({"server_id":"srv","name":"a","description":"d","input_schema":{"a":2,"z":1}})");
  EXPECT_EQ(dump_compact(to_json(tools[1])),
            R"({"server_id":"srv","name":"","description":"","input_schema":{}})");
  EXPECT_TRUE(tools[2].input_schema.is_null());
  EXPECT_EQ(tools[3].name, "");
}

}  // namespace
}  // namespace tandri
