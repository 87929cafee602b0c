#include "claude/claude_client.h"

#include <gtest/gtest.h>

#include "peers/http_peer.h"
#include "peers/provider_replies.h"
#include "platform/build_config.h"

namespace tandri {
namespace {

using testing::HttpPeer;
using testing::PeerReply;
namespace replies = testing::replies;
using Texts = std::vector<std::string>;
using std::nullopt;

Texts drain(Channel<TextSoFar>& channel) {
  Texts texts;
  while (auto text = channel.receive()) texts.push_back(text->str());
  return texts;
}

class ClaudeClientTest : public ::testing::Test {
 protected:
  Result<std::string, ClaudeError> send(std::optional<float> temperature = nullopt) const {
    return client_.send_message({{"user", "Hi"}}, "claude-x", 10, temperature);
  }
  Result<std::string, ClaudeError> stream(const TextSender& sender) const {
    return client_.stream_message({{"user", "Hi"}}, "claude-x", 10, nullopt, sender);
  }

  HttpPeer peer_;
  ClaudeClient client_{"sk-ant", peer_.url()};
};

TEST_F(ClaudeClientTest, RequestHeadersAndBody) {
  peer_.enqueue("/v1/messages", PeerReply::json(200, replies::anthropic_whole("Hello")));
  peer_.enqueue("/v1/messages", PeerReply::json(200, replies::anthropic_whole("Hello")));
  ASSERT_TRUE(send().ok());
  auto request = peer_.last_request();
  EXPECT_EQ(request.header("x-api-key"), "sk-ant");
  EXPECT_EQ(request.header("anthropic-version"), "2023-06-01");
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  EXPECT_EQ(request.body,
            R"({"model":"claude-x","max_tokens":10,"messages":[{"role":"user","content":"Hi"}],)"
            R"("stream":false})");
  ASSERT_TRUE(send(0.7f).ok());
  EXPECT_EQ(peer_.last_request().body,
            R"({"model":"claude-x","max_tokens":10,"messages":[{"role":"user","content":"Hi"}],)"
            R"("stream":false,"temperature":0.7})");
}

TEST(ClaudeChatBodyTest, SystemMessagesGoToTheSystemField) {
  EXPECT_EQ(
      dump_compact(claude_chat_body({{"system", "Be brief."}, {"user", "Hi"}}, "m", 5, 1.0f, true)),
      R"({"model":"m","max_tokens":5,"system":"Be brief.",)"
      R"("messages":[{"role":"user","content":"Hi"}],"stream":true,"temperature":1.0})");
}

TEST(ClaudeClientSetupTest, BaseUrl) {
  EXPECT_EQ(ClaudeClient("k").base_url(), TANDRI_ANTHROPIC_ORIGIN);
  HttpPeer peer;
  peer.enqueue("//v1/messages", PeerReply::json(200, replies::anthropic_whole("x")));
  const ClaudeClient slash("", peer.url() + "/");
  ASSERT_TRUE(slash.send_message({{"user", "Hi"}}, "m", 1, nullopt).ok());
  EXPECT_EQ(peer.last_request().target, "//v1/messages");

  const ClaudeClient empty("k", "");
  auto reply = empty.send_message({{"user", "Hi"}}, "m", 1, nullopt);
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error().kind, ClaudeError::Kind::Http);
}

TEST(ClaudeReplyTextTest, WholeReplies) {
  struct Case {
    const char* body;
    std::optional<std::string> text;
  };
  for (const Case& c : std::vector<Case>{
           {R"({"content":[{"type":"text","text":"A"},{"type":"tool_use","id":"x"},)"
            R"({"type":"text","text":"B"}]})",
            "AB"},
           {R"({"content":[]})", ""},
           {R"({"content":[{"type":"text","text":null}]})", ""},
           {R"({"content":[["text","A"],{"type":"thinking"}]})", "A"},
           {R"([[{"type":"text","text":"A"}]])", "A"},
           {R"({"id":"msg"})", nullopt},
           {R"({"content":null})", nullopt},
           {R"({"content":[{"text":"A"}]})", nullopt},
           {R"({"content":[{"type":"text","text":5}]})", nullopt},
           {R"({"content":[["text"]]})", nullopt},
           {R"("text")", nullopt},
       }) {
    EXPECT_EQ(claude_reply_text(json::parse(c.body)), c.text) << c.body;
  }
}

TEST_F(ClaudeClientTest, WholeReplyErrors) {
  peer_.enqueue("/v1/messages", PeerReply::json(401, std::string(replies::kAnthropicAuthError)));
  peer_.enqueue("/v1/messages", PeerReply::json(200, R"({"id":"msg"})"));
  peer_.enqueue("/v1/messages", PeerReply::text(200, ""));
  EXPECT_EQ(send().error().display(), "API error: " + std::string(replies::kAnthropicAuthError));
  EXPECT_EQ(send().error().display(), "HTTP error: error decoding response body");
  EXPECT_EQ(send().error().display(), "HTTP error: error decoding response body");

  const std::string base = testing::closed_port_url();
  const ClaudeClient nowhere("k", base);
  EXPECT_EQ(nowhere.send_message({{"user", "Hi"}}, "m", 1, nullopt).error().to_string(),
            "HTTP error: error sending request for url (" + base + "/v1/messages)");
}

TEST_F(ClaudeClientTest, StreamPassesOnTheWholeTextSoFar) {
  const std::string body = replies::anthropic_stream({"A", "", "B\xC3\xA9"});
  for (std::size_t size : {std::size_t{1}, std::size_t{5}, body.size()}) {
    peer_.enqueue("/v1/messages", PeerReply::stream(replies::split_every(body, size)));
    auto channel = std::make_shared<Channel<TextSoFar>>(10);
    auto reply = stream(channel);
    ASSERT_TRUE(reply.ok()) << reply.error().display();
    EXPECT_EQ(*reply, "AB\xC3\xA9");
    EXPECT_EQ(drain(*channel), (Texts{"A", "A", "AB\xC3\xA9"})) << "pieces of " << size;
  }
  EXPECT_EQ(json::parse(peer_.last_request().body)["stream"], true);
}

TEST_F(ClaudeClientTest, StreamSkipsWhatIsNotACountedEvent) {
  const std::string body =
      "data: {\"type\":\"content_block_delta\",\"delta\":{\"text\":\"a\"}}\r\n\r\n"
      "data: [DONE]\n\n"
      "data:{\"type\":\"content_block_delta\",\"delta\":{\"text\":\"b\"}}\n\n"
      "data: {\"type\":\"content_block_delta\"}\n\n"
      "data: {\"type\":\"content_block_delta\",\"delta\":{\"text\":null}}\n\n"
      "data: {\"type\":\"content_block_delta\",\"delta\":{\"type\":5,\"text\":\"bad\"}}\n\n"
      "data: {\"delta\":{\"text\":\"untyped\"}}\n\n"
      "data: not json\n\n"
      "data: [\"content_block_delta\",[\"text_delta\",\"c\"]]\n\n"
      "data: {\"type\":\"message_stop\"}\n\n"
      "data: {\"type\":\"content_block_delta\",\"delta\":{\"text\":\"unfinished\"}}";
  peer_.enqueue("/v1/messages", PeerReply::stream({body}));
  auto channel = std::make_shared<Channel<TextSoFar>>(10);
  auto reply = stream(channel);
  ASSERT_TRUE(reply.ok());
  EXPECT_EQ(*reply, "abc");
  EXPECT_EQ(drain(*channel), (Texts{"a", "ab", "abc"}));
}

TEST_F(ClaudeClientTest, StreamErrors) {
  PeerReply broken = PeerReply::stream({replies::anthropic_stream({"one", "two"}).substr(0, 900)});
  broken.cut_off = true;
  peer_.enqueue("/v1/messages", broken);
  auto channel = std::make_shared<Channel<TextSoFar>>(10);
  EXPECT_EQ(stream(channel).error().display(), "HTTP error: error decoding response body");

  std::string overloaded = replies::anthropic_stream({"one"});
  overloaded.insert(overloaded.find("event: content_block_stop"),
                    replies::sse_event(replies::kAnthropicStreamError, "error"));
  peer_.enqueue("/v1/messages", PeerReply::stream({overloaded}));
  channel = std::make_shared<Channel<TextSoFar>>(10);
  auto failed = stream(channel);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().display(), "API error: " + std::string(replies::kAnthropicStreamError));
  EXPECT_EQ(drain(*channel), (Texts{"one"}));

  peer_.enqueue("/v1/messages", PeerReply::json(529, std::string(replies::kAnthropicStreamError)));
  channel = std::make_shared<Channel<TextSoFar>>(10);
  EXPECT_EQ(stream(channel).error().kind, ClaudeError::Kind::Api);
  EXPECT_TRUE(drain(*channel).empty());
  EXPECT_TRUE(channel->closed());

  // The body ends cleanly, but before "message_stop": the reply was cut short.
  const std::string whole = replies::anthropic_stream({"one", "two"});
  peer_.enqueue("/v1/messages",
                PeerReply::stream({whole.substr(0, whole.find("event: message_stop"))}));
  channel = std::make_shared<Channel<TextSoFar>>(10);
  EXPECT_EQ(stream(channel).error().display(),
            "HTTP error: the reply ended before it was complete");
  EXPECT_EQ(drain(*channel), (Texts{"one", "onetwo"}));
}

// Half a surrogate pair, written as an escape of its own, reads as U+FFFD; the event's
// piece still counts.
TEST_F(ClaudeClientTest, LoneSurrogateEscapesReadAsReplacementCharacters) {
  const auto delta = [](std::string_view text) {
    return "data: {\"type\":\"content_block_delta\",\"delta\":{\"text\":\"" + std::string(text) +
           "\"}}\n\n";
  };
  const std::string stop = "data: {\"type\":\"message_stop\"}\n\n";
  peer_.enqueue("/v1/messages",
                PeerReply::stream({delta("A") + delta("\\ud83d") + delta("B") + delta("\\ud83d") +
                                   delta("\\ude00") + delta("\\ud83d\\ude00") + stop}));
  auto reply = stream(nullptr);
  ASSERT_TRUE(reply.ok()) << reply.error().display();
  EXPECT_EQ(*reply,
            "A\xEF\xBF\xBD"
            "B\xEF\xBF\xBD\xEF\xBF\xBD\xF0\x9F\x98\x80");
}

TEST_F(ClaudeClientTest, ClosedReceiverStillGetsTheWholeReply) {
  peer_.enqueue("/v1/messages", PeerReply::stream({replies::anthropic_stream({"a", "b"})}));
  auto channel = std::make_shared<Channel<TextSoFar>>(1);
  channel->close();
  EXPECT_EQ(*stream(channel), "ab");
}

}  // namespace
}  // namespace tandri
