/*
 * Drives LlmClient::send_message end to end against an HttpPeer for each API format, with whole
 * and streamed replies, then covers format-specific quirks. Each Format row ties a provider, or
 * detection from the model, to the paths the client must request, reply builders, the format's
 * in-stream error text and its key header. SendMessageTest is parameterized over formats(), so
 * every TEST_P runs once per row. Streamed texts go to a Channel<TextSoFar> passed as the sender.
 * drain reads it until receive yields nothing, and growing builds the texts expected there, each
 * one the whole reply so far.
 */
#include <gtest/gtest.h>

#include <thread>

#include "llm_client/llm_client.h"
#include "peers/http_peer.h"
#include "peers/provider_replies.h"

namespace tandri {
namespace {

using testing::HttpPeer;
using testing::PeerReply;
namespace replies = testing::replies;
using Texts = std::vector<std::string>;
using std::nullopt;

// One API format as the tests drive it through the peer.
struct Format {
  // Used as the test-name suffix and by PrintTo.
  const char* name;
  std::optional<std::string> provider;  // none: detected from the model
  std::string model;
  std::string base_path;  // appended to the peer's URL to make the base URL
  // Differs from stream_path only for Google, whose streaming call uses another endpoint.
  std::string path;       // where the whole reply is asked for
  std::string stream_path;
  // Builds a streamed body from the given pieces, while whole builds a non-streamed reply body
  // holding the given text.
  std::string (*stream)(const std::vector<std::string>&);
  std::string (*whole)(std::string_view);
  // The error payload a format reports inside a stream. The error test expects it back verbatim as
  // LlmError::text.
  std::string_view stream_error;
  std::string_view auth_header;  // the header that carries the key ("" for none)
  bool first_chunk_is_empty;     // the stream opens with an empty piece
};

// GoogleTest calls this to print a Format in failure messages, so only the name shows instead of
// raw bytes.
void PrintTo(const Format& format, std::ostream* out) {
  *out << format.name;
}

// Where the event that holds `needle` ends (after its blank line).
std::size_t end_of_event(const std::string& body, std::string_view needle) {
  // The needle must occur in body. Whichever separator comes first wins; for example, "\n\n" at 40
  // with no "\r\n\r\n" after the needle gives 42, just past the blank line.
  const auto at = body.find(needle);
  const auto lf = body.find("\n\n", at);
  const auto crlf = body.find("\r\n\r\n", at);
  return lf < crlf ? lf + 2 : crlf + 4;
}

// replies::responses_stream is also called with a second argument later, so this one-argument
// wrapper gives the table a plain function matching the stream field's type.
std::string responses_stream(const std::vector<std::string>& pieces) {
  return replies::responses_stream(pieces);
}

const std::vector<Format>& formats() {
  // The Responses row has no provider, so the client must detect its format from "gpt-5-mini". The
  // groq row shows request paths are appended after the base path "/openai/v1". Only the two Chat
  // Completions rows open their stream with an empty text.
  static const std::vector<Format> all = {
      {"Anthropic", "anthropic", "claude-sonnet-4-20250514", "", "/v1/messages", "/v1/messages",
       replies::anthropic_stream, replies::anthropic_whole, replies::kAnthropicStreamError,
       "x-api-key", false},
      {"OpenAI", "openai", "gpt-4o", "", "/v1/chat/completions", "/v1/chat/completions",
       replies::openai_stream, replies::openai_whole, replies::kOpenAIStreamError, "Authorization",
       true},
      {"OpenAICompatible", "groq", "llama-3.3-70b-versatile", "/openai/v1",
       "/openai/v1/chat/completions", "/openai/v1/chat/completions", replies::openai_stream,
       replies::openai_whole, replies::kOpenAIStreamError, "Authorization", true},
      {"OpenAIResponses", nullopt, "gpt-5-mini", "", "/v1/responses", "/v1/responses",
       responses_stream, replies::responses_whole, replies::kResponsesFailed, "Authorization",
       false},
      {"Google", "google", "gemini-2.0-flash", "",
       "/v1beta/models/gemini-2.0-flash:generateContent",
       "/v1beta/models/gemini-2.0-flash:streamGenerateContent", replies::google_stream,
       replies::google_whole, replies::kGoogleStreamError, "x-goog-api-key", false},
  };
  // Built once as a function-local static; ValuesIn copies the rows into the parameter list.
  return all;
}

Texts drain(Channel<TextSoFar>& channel) {
  Texts texts;
  while (auto text = channel.receive()) texts.push_back(text->str());
  return texts;
}

// The whole text so far after each piece.
Texts growing(const Texts& pieces, bool first_empty) {
  // For example, pieces {"Hel","lo"} with first_empty give {"", "Hel", "Hello"}. An empty piece
  // repeats the previous text, which the streamed test expects for every format but Google.
  Texts out;
  if (first_empty) out.emplace_back();
  std::string text;
  for (const auto& piece : pieces) out.push_back(text += piece);
  return out;
}

// Each text passed on is the reply as it was then, though all of them share one growing
// text; a replaced reply (a final text that differs) leaves the earlier ones as they were.
TEST(ReplyText, EachTextPassedOnKeepsTheReplyAsItWasThen) {
  // The callback stores copies, so each stored TextSoFar must keep its own snapshot after the
  // shared text grows or is replaced.
  std::vector<TextSoFar> passed;
  ReplyText reply([&](const TextSoFar& text) { passed.push_back(text); });
  reply.append("Hel");
  reply.append("lo");
  reply.replace("Jello, world");
  reply.append("!");
  Texts seen;
  for (const auto& text : passed) seen.push_back(text.str());
  // replace swaps out the whole text, and the later append continues from the replaced text.
  EXPECT_EQ(seen, (Texts{"Hel", "Hello", "Jello, world", "Jello, world!"}));
  EXPECT_EQ(reply.text(), "Jello, world!");
}

class SendMessageTest : public ::testing::TestWithParam<Format> {
 protected:
  // A fresh client on each call points at the peer plus the row's base path. A null provider makes
  // the client detect the format from the model.
  LlmClient client(std::string key = "sk-test") const {
    const Format& f = GetParam();
    return LlmClient(std::move(key), peer.url() + f.base_path, f.provider, f.model, nullopt,
                     nullopt);
  }
  // Always one user message, a limit of 10 and no temperature. A null sender asks for the whole
  // reply, while a channel asks for a stream.
  Result<std::string, LlmError> send(const LlmClient& c, TextSender sender = nullptr) const {
    return c.send_message(GetParam().model, {{"user", "Hi"}}, 10, nullopt, std::move(sender));
  }

  HttpPeer peer;
};

TEST_P(SendMessageTest, WholeReply) {
  const Format& f = GetParam();
  // Leading space, non-ASCII text and a trailing newline must come back unchanged: no trimming, no
  // re-encoding.
  peer.enqueue(f.path, PeerReply::json(200, f.whole(" Hello, wörld!\n")));
  auto reply = send(client());
  ASSERT_TRUE(reply.ok()) << reply.error().display();
  EXPECT_EQ(*reply, " Hello, wörld!\n");

  const auto request = peer.last_request();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.target, f.path);
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  // Only the Authorization header gets the "Bearer " prefix; the other key headers carry the bare
  // key.
  const std::string expected_key = f.auth_header == "Authorization" ? "Bearer sk-test" : "sk-test";
  EXPECT_EQ(request.header(f.auth_header), expected_key);
  const json body = json::parse(request.body);
  // The Google body has neither "stream" nor "model": streaming is chosen by path, and the model
  // is part of the path.
  if (f.provider == std::optional<std::string>("google")) {
    EXPECT_FALSE(body.contains("stream"));
  } else {
    EXPECT_EQ(body["stream"], false);
    EXPECT_EQ(body["model"], f.model);
  }
}

TEST_P(SendMessageTest, StreamedReplyPassesOnTheWholeTextSoFar) {
  const Format& f = GetParam();
  // The third piece holds a multibyte UTF-8 character, and the fourth is empty.
  const Texts pieces = {"Hel", "lo", " w\xC3\xB6rld", "", "!"};
  const std::string body = f.stream(pieces);
  Texts expected = growing(pieces, f.first_chunk_is_empty);
  if (f.provider == std::optional<std::string>("google")) {
    // Google's pieces start with no empty text, so index 3 is the duplicate that the empty fourth
    // piece produces.
    expected.erase(expected.begin() + 3);  // Google sends nothing for an empty part
  }
  // The same body arrives cut every 1, 7 or 64 bytes, or whole, so the parser must join events
  // split anywhere, even inside a multibyte character. Each round queues its own reply and uses a
  // new channel.
  for (std::size_t size : {std::size_t{1}, std::size_t{7}, std::size_t{64}, body.size()}) {
    peer.enqueue(f.stream_path, PeerReply::stream(replies::split_every(body, size)));
    auto channel = std::make_shared<Channel<TextSoFar>>(100);
    auto reply = send(client(), channel);
    ASSERT_TRUE(reply.ok()) << reply.error().display();
    EXPECT_EQ(*reply, "Hello w\xC3\xB6rld!") << "pieces of " << size;
    // The client closes the channel by the time send returns, which is what lets drain stop
    // instead of blocking.
    EXPECT_TRUE(channel->closed()) << "the call releases its sender";
    EXPECT_EQ(drain(*channel), expected) << "pieces of " << size;
  }
  const auto request = peer.last_request();
  if (f.provider == std::optional<std::string>("google")) {
    // Google asks for SSE with a query parameter instead of a body flag.
    EXPECT_EQ(request.target, f.stream_path + "?alt=sse");
  } else {
    EXPECT_EQ(json::parse(request.body)["stream"], true);
  }
}

TEST_P(SendMessageTest, ErrorStatusIsAnApiErrorWithTheBody) {
  const Format& f = GetParam();
  const std::string error_body = R"({"error":{"message":"bad key"}})";
  // Three replies, taken in order by the three sends below. Where path and stream_path are the
  // same, the order of the queue alone decides which send gets which reply.
  peer.enqueue(f.path, PeerReply::json(401, error_body));
  peer.enqueue(f.stream_path, PeerReply::json(429, error_body));
  peer.enqueue(f.path, PeerReply::text(500, ""));

  auto whole = send(client());
  ASSERT_FALSE(whole.ok());
  EXPECT_EQ(whole.error().kind, LlmError::Kind::Api);
  // The display is the prefix plus the raw body; the status code is not included.
  EXPECT_EQ(whole.error().display(), "API error: " + error_body);

  auto channel = std::make_shared<Channel<TextSoFar>>(10);
  auto streamed = send(client(), channel);
  ASSERT_FALSE(streamed.ok());
  EXPECT_EQ(streamed.error().display(), "API error: " + error_body);
  // A failing status on a stream passes no text to the channel.
  EXPECT_TRUE(drain(*channel).empty());

  auto empty = send(client());
  ASSERT_FALSE(empty.ok());
  // An empty error body is still an Api error, with empty text.
  EXPECT_EQ(empty.error().display(), "API error: ");
}

TEST_P(SendMessageTest, BodyThatBreaksOffIsAnHttpError) {
  const Format& f = GetParam();
  const std::string body = f.stream({"one ", "two ", "three"});
  // Cut the stream after the event that carries "two ", in the middle of the next one.
  const auto cut = end_of_event(body, "two ") + 10;
  // The cut falls 10 bytes into the event after "two ". cut_off makes the peer drop the connection
  // instead of ending the body properly.
  PeerReply reply = PeerReply::stream({body.substr(0, cut)});
  reply.cut_off = true;
  peer.enqueue(f.stream_path, reply);
  auto channel = std::make_shared<Channel<TextSoFar>>(100);
  auto result = send(client(), channel);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().display(), "HTTP error: error decoding response body");
  const Texts sent = drain(*channel);
  ASSERT_FALSE(sent.empty()) << "texts already passed on stay passed on";
  // Texts passed before the break are not taken back; the last one still holds both earlier
  // pieces.
  EXPECT_EQ(sent.back(), "one two ");
}

// The body ends cleanly after a whole event, but before the reply's end: the connection
// closed early. Every format marks its end, so that is a failure, not a shorter reply.
TEST_P(SendMessageTest, ReplyThatEndsBeforeItsEndMarker) {
  const Format& f = GetParam();
  const std::string body = f.stream({"one ", "two ", "three"});
  // The body stops exactly at an event boundary, so it parses cleanly, but the format's end marker
  // never comes.
  peer.enqueue(f.stream_path, PeerReply::stream({body.substr(0, end_of_event(body, "two "))}));
  auto channel = std::make_shared<Channel<TextSoFar>>(100);
  auto result = send(client(), channel);
  // The channel is drained first because, with a capacity of 100, the texts stay there after the
  // failure.
  EXPECT_EQ(drain(*channel).back(), "one two ");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().display(), "HTTP error: the reply ended before it was complete");
}

// A server that ends a piece inside a character writes half a UTF-16 surrogate pair as an
// escape of its own. The half reads as U+FFFD; the rest of the event still counts.
TEST_P(SendMessageTest, LoneSurrogateEscapesReadAsReplacementCharacters) {
  const Format& f = GetParam();
  const std::string replacement = "\xEF\xBF\xBD";
  const std::string emoji = "\xF0\x9F\x98\x80";
  struct Case {
    Texts pieces;  // "<hi>" and "<lo>" stand for the escapes of the two halves of U+1F600
    std::string reply;
  };
  // A pair split across two pieces is two lone halves. (The Responses format's completed
  // reply then brings the whole text, pair joined, which replaces the pieces.)
  const bool whole_at_the_end = std::string_view(f.name) == "OpenAIResponses";
  // Each half in its own piece becomes one replacement character. Both halves inside one piece
  // form the real character.
  const Case cases[] = {
      {{"A", "<hi>", "B"}, "A" + replacement + "B"},
      {{"A", "<lo>B"}, "A" + replacement + "B"},
      {{"A", "<hi>", "<lo>", "B"},
       "A" + (whole_at_the_end ? emoji : replacement + replacement) + "B"},
      {{"A", "<hi><lo>", "B"}, "A" + emoji + "B"},
  };
  for (const auto& c : cases) {
    std::string body = f.stream(c.pieces);
    // Each mark is four characters long, hence the 4. The search restarts from the beginning after
    // each replacement, and the escape is written into the JSON text so that the client's JSON
    // decoding sees it.
    for (const auto& [mark, escape] : {std::pair{"<hi>", "\\ud83d"}, {"<lo>", "\\ude00"}}) {
      for (auto at = body.find(mark); at != std::string::npos; at = body.find(mark))
        body.replace(at, 4, escape);
    }
    peer.enqueue(f.stream_path, PeerReply::stream({body}));
    auto reply = send(client(), std::make_shared<Channel<TextSoFar>>(100));
    ASSERT_TRUE(reply.ok()) << reply.error().display();
    EXPECT_EQ(*reply, c.reply) << ::testing::PrintToString(c.pieces);
  }
}

TEST_P(SendMessageTest, ErrorReportedInsideTheStreamIsAnApiError) {
  const Format& f = GetParam();
  std::string body = f.stream({"partial"});
  // Google's error is a bare data line ending in a CRLF blank line. The other formats use an SSE
  // event named "error".
  const std::string error_event = f.provider == std::optional<std::string>("google")
                                      ? "data: " + std::string(f.stream_error) + "\r\n\r\n"
                                      : replies::sse_event(f.stream_error, "error");
  // The error arrives after the first piece; nothing after it counts.
  const auto event_end = end_of_event(body, "partial");
  // The error goes in right after the "partial" event. The events after it, including the end
  // marker, are still in the body but must be ignored.
  body = body.substr(0, event_end) + error_event + body.substr(event_end);
  peer.enqueue(f.stream_path, PeerReply::stream({body}));
  auto channel = std::make_shared<Channel<TextSoFar>>(100);
  auto result = send(client(), channel);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, LlmError::Kind::Api);
  EXPECT_EQ(result.error().text, f.stream_error);
  // The text sent before the error stays passed on.
  EXPECT_EQ(drain(*channel).back(), "partial");
}

TEST_P(SendMessageTest, ClosedReceiverStillGetsTheWholeReply) {
  const Format& f = GetParam();
  peer.enqueue(f.stream_path, PeerReply::stream({f.stream({"a", "b", "c"})}));
  // Closed before the call: passing texts on fails, but the client must keep reading and still
  // return the whole reply.
  auto channel = std::make_shared<Channel<TextSoFar>>(1);
  channel->close();
  auto reply = send(client(), channel);
  ASSERT_TRUE(reply.ok());
  EXPECT_EQ(*reply, "abc");
}

TEST_P(SendMessageTest, SlowReceiverHoldsUpTheReadingButLosesNothing) {
  const Format& f = GetParam();
  const Texts pieces = {"a", "b", "c", "d", "e", "f"};
  peer.enqueue(f.stream_path, PeerReply::stream({f.stream(pieces)}));
  // With a capacity of 1 and a 5 ms pause per text, the client must wait for room instead of
  // dropping texts. The receiver ends when the client closes the channel, so join comes after
  // send.
  auto channel = std::make_shared<Channel<TextSoFar>>(1);
  Texts received;
  std::thread receiver([&] {
    while (auto text = channel->receive()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      received.push_back(text->str());
    }
  });
  auto reply = send(client(), channel);
  receiver.join();
  ASSERT_TRUE(reply.ok());
  EXPECT_EQ(received, growing(pieces, f.first_chunk_is_empty));
}

TEST_P(SendMessageTest, NoServerIsAnHttpErrorNamingTheUrl) {
  const Format& f = GetParam();
  // A URL where nothing listens, so the connection itself fails.
  const std::string base = testing::closed_port_url();
  const LlmClient c("k", base + f.base_path, f.provider, f.model, nullopt, nullopt);
  auto reply = send(c);
  ASSERT_FALSE(reply.ok());
  // The message names the full URL: base, base path and request path.
  EXPECT_EQ(reply.error().display(),
            "HTTP error: error sending request for url (" + base + f.path + ")");
  // no_answer is true only when no server replied. The next test shows it is false when one did.
  EXPECT_TRUE(reply.error().no_answer());
}

TEST_P(SendMessageTest, SuccessBodyThatIsNotJsonIsAnHttpError) {
  const Format& f = GetParam();
  // A 200 with HTML and a 204 with an empty body both fail as decoding errors, not API errors.
  peer.enqueue(f.path, PeerReply::text(200, "<html>gateway</html>", "text/html"));
  peer.enqueue(f.path, PeerReply::text(204, ""));
  for (int i = 0; i < 2; ++i) {
    auto reply = send(client());
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error().display(), "HTTP error: error decoding response body");
    EXPECT_FALSE(reply.error().no_answer());
  }
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, SendMessageTest, ::testing::ValuesIn(formats()),
                         [](const auto& info) { return std::string(info.param.name); });

class SendMessageQuirksTest : public ::testing::Test {
 protected:
  HttpPeer peer;
};

TEST_F(SendMessageQuirksTest, MinimaxIsRefusedBeforeAnyRequest) {
  auto channel = std::make_shared<Channel<TextSoFar>>(1);
  // Minimax is refused before any request is made, and the channel is closed even on this early
  // return.
  const LlmClient c("k", peer.url(), "minimax", nullopt, nullopt, nullopt);
  auto reply = c.send_message("MiniMax-M1", {{"user", "Hi"}}, 10, nullopt, channel);
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error().display(), "Unsupported provider: Minimax");
  EXPECT_TRUE(peer.requests().empty());
  EXPECT_TRUE(channel->closed());
}

TEST_F(SendMessageQuirksTest, ResponsesCompletionWithMoreTextReplacesTheReply) {
  const LlmClient c("k", peer.url(), nullopt, "gpt-5", nullopt, nullopt);
  // The first completion adds nothing to "abcd", so no extra text is sent. The second carries
  // "abcde", which replaces the reply and is passed on as a third text.
  peer.enqueue("/v1/responses", PeerReply::stream({replies::responses_stream({"ab", "cd"})}));
  peer.enqueue("/v1/responses",
               PeerReply::stream({replies::responses_stream({"ab", "cd"}, "abcde")}));
  for (const auto& [expected_texts, expected] : std::vector<std::pair<Texts, std::string>>{
           {{"ab", "abcd"}, "abcd"}, {{"ab", "abcd", "abcde"}, "abcde"}}) {
    auto channel = std::make_shared<Channel<TextSoFar>>(10);
    auto reply = c.send_message("gpt-5", {{"user", "Hi"}}, 10, nullopt, channel);
    ASSERT_TRUE(reply.ok());
    EXPECT_EQ(*reply, expected);
    EXPECT_EQ(drain(*channel), expected_texts);
  }
}

// A Responses reply that stops at its token limit ends with "response.incomplete": an end
// like any other, not a cut.
TEST_F(SendMessageQuirksTest, ResponsesIncompleteEndsTheReply) {
  const LlmClient c("k", peer.url(), nullopt, "gpt-5", nullopt, nullopt);
  // The completed event and everything after it are swapped for a single response.incomplete
  // event.
  std::string body = replies::responses_stream({"ab", "cd"});
  body = body.substr(0, body.find("event: response.completed")) +
         replies::sse_event(
             R"({"type":"response.incomplete","response":{"status":"incomplete","output":[]}})",
             "response.incomplete");
  peer.enqueue("/v1/responses", PeerReply::stream({body}));
  auto reply = c.send_message("gpt-5", {{"user", "Hi"}}, 10, nullopt,
                              std::make_shared<Channel<TextSoFar>>(10));
  ASSERT_TRUE(reply.ok()) << reply.error().display();
  EXPECT_EQ(*reply, "abcd");
}

TEST_F(SendMessageQuirksTest, DataAfterDoneIsStillRead) {
  const LlmClient c("k", peer.url(), "vllm", nullopt, nullopt, nullopt);
  const std::string chunk = R"({"choices":[{"delta":{"content":"x"}}]})";
  // A chunk after [DONE] still counts, giving "xx" rather than "x".
  peer.enqueue("/v1/chat/completions",
               PeerReply::stream({replies::sse_event(chunk) + "data: [DONE]\r\n\r\n" +
                                  replies::sse_event(chunk)}));
  auto channel = std::make_shared<Channel<TextSoFar>>(10);
  auto reply = c.send_message("m", {{"user", "Hi"}}, 10, nullopt, channel);
  ASSERT_TRUE(reply.ok());
  EXPECT_EQ(*reply, "xx");
}

TEST_F(SendMessageQuirksTest, OpenAIStreamWithoutBlankLinesBetweenEvents) {
  const LlmClient c("k", peer.url(), "vllm", nullopt, nullopt, nullopt);
  // Single newlines between lines: each data line must still count as its own event.
  peer.enqueue("/v1/chat/completions",
               PeerReply::stream({"data: {\"choices\":[{\"delta\":{\"content\":\"a\"}}]}\n"
                                  "data: {\"choices\":[{\"delta\":{\"content\":\"b\"}}]}\n"
                                  "data: [DONE]\n"}));
  auto channel = std::make_shared<Channel<TextSoFar>>(10);
  auto reply = c.send_message("m", {{"user", "Hi"}}, 10, nullopt, channel);
  ASSERT_TRUE(reply.ok());
  EXPECT_EQ(*reply, "ab");
  EXPECT_EQ(drain(*channel), (Texts{"a", "ab"}));
}

TEST_F(SendMessageQuirksTest, GoogleStreamAsJsonArrayLines) {
  const LlmClient c("k", peer.url(), "google", nullopt, nullopt, nullopt);
  // Only the first candidate counts, so "never" is ignored. The empty part passes no text, so each
  // copy of part adds two texts.
  const std::string part = R"({"candidates":[{"content":{"parts":[{"text":"ab"},{"text":""},)"
                           R"({"text":"cd"}]}},{"content":{"parts":[{"text":"never"}]}}]})";
  const std::string last = R"({"candidates":[{"content":{"parts":[]},"finishReason":"STOP"}]})";
  peer.enqueue(
      "/v1beta/models/g:streamGenerateContent",
      PeerReply::stream({"[" + part + ",\r\n", part + "]\n", "[[" + part + "\n", last + "]\n"}));
  auto channel = std::make_shared<Channel<TextSoFar>>(10);
  auto reply = c.send_message("g", {{"user", "Hi"}}, 10, nullopt, channel);
  ASSERT_TRUE(reply.ok());
  EXPECT_EQ(*reply, "abcdabcdabcd");
  EXPECT_EQ(drain(*channel).size(), 6u);
}

TEST_F(SendMessageQuirksTest, GoogleSendsAnEmptyKeyHeaderAndNoOtherAuth) {
  // The trailing "//" on the base URL is trimmed before the path is added. The org argument goes
  // into no header for Google.
  const LlmClient c("", peer.url() + "//", "google", nullopt, "org", nullopt);
  peer.enqueue("/v1beta/models/g:generateContent",
               PeerReply::json(200, replies::google_whole("x")));
  ASSERT_TRUE(c.send_message("g", {{"user", "Hi"}}, 10, 0.5f).ok());
  const auto request = peer.last_request();
  EXPECT_EQ(request.target, "/v1beta/models/g:generateContent");
  EXPECT_FALSE(request.header("Authorization"));
  EXPECT_FALSE(request.header("OpenAI-Organization"));
}

TEST_F(SendMessageQuirksTest, ErrorBodyIsDecodedByItsCharset) {
  const LlmClient c("k", peer.url(), "ollama", nullopt, nullopt, nullopt);
  // The body is decoded as the charset in its Content-Type says, and re-encoded as UTF-8 in the
  // error text.
  peer.enqueue("/v1/chat/completions",
               PeerReply::text(400, "caf\xE9", "text/plain; charset=iso-8859-1"));
  auto reply = c.send_message("m", {{"user", "Hi"}}, 10, nullopt);
  ASSERT_FALSE(reply.ok());
  EXPECT_EQ(reply.error().display(), "API error: caf\xC3\xA9");
}

TEST(WholeReplyTextTest, PathsPerFormat) {
  struct Case {
    ApiFormat format;
    const char* reply;
    const char* text;
  };
  // Anthropic reads a text block only when it is first in content. OpenAI's null content, a
  // Responses output with only reasoning, and non-object JSON all give "". Google reads only its
  // first part.
  for (const Case& c : std::vector<Case>{
           {ApiFormat::Anthropic, R"({"content":[]})", ""},
           {ApiFormat::Anthropic, R"({"content":[{"type":"tool_use"},{"type":"text","text":"b"}]})",
            ""},
           {ApiFormat::Anthropic, R"({"content":[{"type":"text","text":" a\n"}]})", " a\n"},
           {ApiFormat::OpenAI, R"({"choices":[{"message":{"content":null}}]})", ""},
           {ApiFormat::OpenAICompatible, R"({"choices":[{"message":{"content":"x"}},{}]})", "x"},
           {ApiFormat::Google,
            R"({"candidates":[{"content":{"parts":[{"text":"one"},{"text":"two"}]}}]})", "one"},
           {ApiFormat::OpenAIResponses, R"({"output":[{"type":"reasoning"}]})", ""},
           {ApiFormat::Anthropic, R"(["content"])", ""},
           {ApiFormat::Google, R"("text")", ""},
       }) {
    EXPECT_EQ(whole_reply_text(c.format, json::parse(c.reply)), c.text) << c.reply;
  }
}

}  // namespace
}  // namespace tandri
