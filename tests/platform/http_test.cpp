#include "platform/http.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include <atomic>
#include <chrono>

#include "peers/http_peer.h"
#include "support/temp_dir.h"

namespace tandri::http {
namespace {

using testing::HttpPeer;
using testing::PeerReply;

Request get(std::string url) {
  Request request;
  request.url = std::move(url);
  return request;
}

TEST(HttpClientTest, SendsHeadersAndBodyAndReadsTheWholeReply) {
  HttpPeer peer;
  PeerReply reply = PeerReply::json(201, R"({"ok":true})");
  reply.headers = {{"X-Reply", "yes"}};
  peer.enqueue("/things", reply);

  HttpClient client;
  Request request;
  request.method = "POST";
  request.url = peer.url() + "/things?x=1";
  request.headers = {{"Authorization", "Bearer k"}, {"x-goog-api-key", ""}};
  set_json_body(request, R"({"a":1})");
  auto response = client.send(request);

  ASSERT_TRUE(response.ok()) << response.error().message;
  EXPECT_EQ(response->head.status, 201);
  EXPECT_EQ(response->body, R"({"ok":true})");
  EXPECT_EQ(find_header(response->head.headers, "x-reply"), "yes");

  const auto seen = peer.last_request();
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.target, "/things?x=1");
  EXPECT_EQ(seen.body, R"({"a":1})");
  EXPECT_EQ(seen.header("Content-Type"), "application/json");
  EXPECT_EQ(seen.header("Authorization"), "Bearer k");
}

// Reads the head of one request straight off the socket and answers 200.
std::string raw_request_head(const Request& request) {
  int port = 0;
  const int listener = testing::bound_socket(true, port);
  std::string head;
  std::thread server([&] {
    const int connection = ::accept(listener, nullptr, nullptr);
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      const auto got = ::read(connection, buffer, sizeof buffer);
      if (got <= 0) break;
      head.append(buffer, static_cast<std::size_t>(got));
    }
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    (void)!::write(connection, reply.data(), reply.size());
    ::close(connection);
  });
  Request sent = request;
  sent.url = "http://127.0.0.1:" + std::to_string(port) + request.url;
  (void)HttpClient().send(sent);
  server.join();
  ::close(listener);
  return head.substr(0, head.find("\r\n\r\n") + 2);
}

TEST(HttpClientTest, HeadersGoOutInOrderAndEmptyValuesAreSent) {
  Request request = get("/x");
  request.method = "POST";
  request.headers = {{"Content-Type", "application/json"}, {"x-goog-api-key", ""}, {"B", "2"}};
  set_json_body(request, "{}");
  const std::string head = raw_request_head(request);
  EXPECT_NE(head.find("Content-Type: application/json\r\nx-goog-api-key:\r\nB: 2\r\n"),
            std::string::npos)
      << head;
  EXPECT_EQ(head.find("Content-Type", head.find("Content-Type") + 1), std::string::npos)
      << "a JSON body adds no second content type";
}

TEST(HttpClientTest, ErrorStatusIsAnAnswerNotAFailure) {
  HttpPeer peer;
  peer.enqueue("/x", PeerReply::text(404, "gone"));
  auto response = HttpClient().send(get(peer.url() + "/x"));
  ASSERT_TRUE(response.ok());
  EXPECT_EQ(response->head.status, 404);
  EXPECT_FALSE(response->head.success());
  EXPECT_EQ(response->text(), "gone");
}

TEST(HttpClientTest, RefusesBadRequestsBeforeSendingAnything) {
  HttpPeer peer;
  HttpClient client;
  Request bad_value = get(peer.url() + "/x");
  bad_value.headers = {{"x-api-key", "line\nbreak"}};
  Request bad_name = get(peer.url() + "/x");
  bad_name.headers = {{"bad name", "v"}};
  for (const Request& request : {bad_value, bad_name}) {
    auto response = client.send(request);
    ASSERT_FALSE(response.ok());
    EXPECT_EQ(response.error().kind, HttpError::Kind::Builder);
    EXPECT_EQ(response.error().message, "builder error");
  }
  for (const char* url : {"/v1/messages", "", "ftp://127.0.0.1/x", "http://"}) {
    auto response = client.send(get(url));
    ASSERT_FALSE(response.ok()) << url;
    EXPECT_EQ(response.error().kind, HttpError::Kind::Builder) << url;
  }
  EXPECT_TRUE(peer.requests().empty());
}

TEST(HttpClientTest, NoConnectionIsASendError) {
  const std::string url = testing::closed_port_url() + "/v1/models";
  auto response = HttpClient().send(get(url));
  ASSERT_FALSE(response.ok());
  EXPECT_EQ(response.error().kind, HttpError::Kind::Send);
  EXPECT_EQ(response.error().message, "error sending request for url (" + url + ")");
}

TEST(HttpClientTest, TimeLimitEndsASilentServer) {
  testing::SilentListener silent;
  const auto started = std::chrono::steady_clock::now();
  Request request = get(silent.url() + "/x");
  request.timeout = std::chrono::milliseconds(300);
  auto response = HttpClient().send(request);
  ASSERT_FALSE(response.ok());
  EXPECT_EQ(response.error().kind, HttpError::Kind::Send);
  EXPECT_TRUE(response.error().timed_out());
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

// The head limit ends a wait for a head that never comes, but not a slow body after it.
TEST(HttpClientTest, HeadTimeLimitSparesASlowBody) {
  testing::SilentListener silent;
  Request silent_request = get(silent.url() + "/x");
  silent_request.head_timeout = std::chrono::milliseconds(300);
  auto nothing = HttpClient().send(silent_request);
  ASSERT_FALSE(nothing.ok());
  EXPECT_EQ(nothing.error().kind, HttpError::Kind::Send);
  EXPECT_TRUE(nothing.error().timed_out());

  HttpPeer peer;
  PeerReply slow = PeerReply::stream({"a", "b", "c"});
  slow.piece_delay = std::chrono::milliseconds(700);
  peer.enqueue("/slow", slow);
  Request slow_request = get(peer.url() + "/slow");
  slow_request.head_timeout = std::chrono::milliseconds(300);
  auto whole = HttpClient().send(slow_request);
  ASSERT_TRUE(whole.ok()) << whole.error().detail;
  EXPECT_EQ(whole->body, "abc");
}

// A silence limit ends a connection that stops bringing bytes, before or after the head,
// but not one that goes on slowly for longer than the limit.
TEST(HttpClientTest, SilenceLimitEndsAStalledConnectionOnly) {
  const auto limited = [](std::string url) {
    Request request = get(std::move(url));
    request.idle_timeout = std::chrono::milliseconds(400);
    return request;
  };
  HttpClient client;

  testing::SilentListener silent;
  auto unanswered = client.send(limited(silent.url() + "/x"));
  ASSERT_FALSE(unanswered.ok());
  EXPECT_EQ(unanswered.error().kind, HttpError::Kind::Send);
  EXPECT_TRUE(unanswered.error().timed_out());

  HttpPeer peer;
  PeerReply stalled = PeerReply::stream({"data: a\n\n", "data: b\n\n"});
  stalled.piece_delay = std::chrono::seconds(4);
  peer.enqueue("/stalled", stalled);
  auto stopped = client.send(limited(peer.url() + "/stalled"));
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error().kind, HttpError::Kind::Body);
  EXPECT_EQ(stopped.error().message, "error decoding response body");
  EXPECT_EQ(stopped.error().status, 200);
  EXPECT_TRUE(stopped.error().timed_out());

  PeerReply slow = PeerReply::stream({"a", "b", "c", "d", "e", "f", "g", "h"});
  slow.piece_delay = std::chrono::milliseconds(150);  // 1 s in all, never 0.4 s silent
  peer.enqueue("/slow", slow);
  auto whole = client.send(limited(peer.url() + "/slow"));
  ASSERT_TRUE(whole.ok()) << whole.error().detail;
  EXPECT_EQ(whole->body, "abcdefgh");
}

TEST(HttpClientTest, BodyThatBreaksOffIsABodyErrorWithTheStatus) {
  HttpPeer peer;
  PeerReply reply = PeerReply::stream({"data: a\n\n", "data: b"});
  reply.cut_off = true;
  peer.enqueue("/s", reply);
  std::string received;
  auto head = HttpClient().stream(get(peer.url() + "/s"),
                                  [&](const ResponseHead& head, std::string_view piece) {
                                    EXPECT_EQ(head.status, 200);
                                    received.append(piece);
                                    return true;
                                  });
  ASSERT_FALSE(head.ok());
  EXPECT_EQ(head.error().kind, HttpError::Kind::Body);
  EXPECT_EQ(head.error().message, "error decoding response body");
  EXPECT_EQ(head.error().status, 200);
  EXPECT_EQ(received, "data: a\n\ndata: b");
}

TEST(HttpClientTest, StreamsPiecesAsTheyArriveAndStopsWhenAsked) {
  HttpPeer peer;
  PeerReply reply = PeerReply::stream({"one", "two", "three"});
  reply.piece_delay = std::chrono::milliseconds(20);
  peer.enqueue("/s", reply);
  peer.enqueue("/s", reply);
  HttpClient client;

  std::vector<std::string> pieces;
  auto all = client.stream(get(peer.url() + "/s"), [&](const ResponseHead&, std::string_view p) {
    pieces.emplace_back(p);
    return true;
  });
  ASSERT_TRUE(all.ok());
  EXPECT_EQ(pieces, (std::vector<std::string>{"one", "two", "three"}));

  int calls = 0;
  auto stopped = client.stream(get(peer.url() + "/s"),
                               [&](const ResponseHead&, std::string_view) { return ++calls < 2; });
  ASSERT_TRUE(stopped.ok()) << "stopping on purpose is not an error";
  EXPECT_EQ(calls, 2);
}

TEST(HttpClientTest, CancelFlagAbortsTheRequest) {
  HttpPeer peer;
  PeerReply slow = PeerReply::stream({"a", "b"});
  slow.piece_delay = std::chrono::milliseconds(1500);
  peer.enqueue("/slow", slow);
  std::atomic<bool> cancel = false;
  Request request = get(peer.url() + "/slow");
  request.cancelled = [&] { return cancel.load(); };
  auto head = HttpClient().stream(request, [&](const ResponseHead&, std::string_view) {
    cancel = true;
    return true;
  });
  ASSERT_FALSE(head.ok());
  EXPECT_EQ(head.error().kind, HttpError::Kind::Cancelled);
}

TEST(HttpClientTest, TalksOverAUnixSocket) {
  testing::TempDir dir;
  HttpPeer peer(dir / "peer.sock");
  peer.enqueue("/_ping", PeerReply::text(200, "OK"));
  const std::string nowhere = testing::closed_port_url();
  testing::ScopedEnv proxy("http_proxy", nowhere.c_str());
  Request request = get("http://localhost/_ping");
  request.unix_socket = (dir / "peer.sock").string();
  auto response = HttpClient().send(request);
  ASSERT_TRUE(response.ok()) << response.error().message;
  EXPECT_EQ(response->body, "OK");
}

TEST(HttpClientTest, HonoursTheProxyVariables) {
  HttpPeer proxy;
  proxy.set_handler([](const testing::RecordedRequest&) { return PeerReply::text(200, "via"); });
  testing::ScopedEnv http_proxy("http_proxy", proxy.url().c_str());
  testing::ScopedEnv no_proxy("no_proxy", nullptr);
  testing::ScopedEnv no_proxy_upper("NO_PROXY", nullptr);
  auto response = HttpClient().send(get("http://tandri-proxy-test.invalid/x"));
  ASSERT_TRUE(response.ok()) << response.error().message;
  EXPECT_EQ(response->body, "via");
  EXPECT_NE(proxy.last_request().target.find("tandri-proxy-test.invalid"), std::string::npos);
}

TEST(HttpClientTest, FormBodyIsUrlEncoded) {
  HttpPeer peer;
  peer.enqueue("/token", PeerReply::json(200, "{}"));
  Request request = get(peer.url() + "/token");
  request.method = "POST";
  set_form_body(request, {{"grant_type", "client_credentials"}, {"scope", "a b&c=d/é"}});
  ASSERT_TRUE(HttpClient().send(request).ok());
  const auto seen = peer.last_request();
  EXPECT_EQ(seen.header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(seen.body, "grant_type=client_credentials&scope=a+b%26c%3Dd%2F%C3%A9");
}

TEST(HttpClientTest, TextIsDecodedByTheDeclaredCharset) {
  Response latin1{{200, {{"Content-Type", "text/plain; charset=ISO-8859-1"}}}, "caf\xE9"};
  EXPECT_EQ(latin1.text(), "caf\xC3\xA9");
  Response plain{{200, {{"Content-Type", "application/json"}}}, "ok \xFF"};
  EXPECT_EQ(plain.text(), "ok \xEF\xBF\xBD");
}

}  // namespace
}  // namespace tandri::http
