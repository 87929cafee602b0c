/*
 * Drives the chat commands against a fake model peer and checks four things: what the window
 * receives, what the database stores, the conversation title and the request the peer recorded.
 * Each test sets a provider with configure and queues replies on the peer for the path that
 * provider calls. It then creates a conversation, sends a message and compares the answer with the
 * expected events and rows. Window events build up across a test, so looping tests count them
 * before each send and compare only the newer ones. Failure cases expect the error text, only the
 * user message stored and the title left as "New chat".
 */
#include <gtest/gtest.h>

#include "chat/chat_fixture.h"
#include "platform/runtime.h"

namespace tandri {
namespace {

using testing::chunk;
using testing::done_event;
using testing::PeerReply;
using testing::text_event;
namespace replies = testing::replies;

// A reply whose second and third pieces hold characters of two bytes; the body reaches us
// in pieces of 7 bytes, so lines and characters straddle the reads.
const std::vector<std::string> kPieces = {"Gr",
                                          "\xC3\xBC\xC3\x9F"
                                          "e ",
                                          "aus K\xC3\xB6ln"};
// The whole reply, equal to kPieces joined in order; both the final done chunk and the command's
// answer must match it byte for byte.
const std::string kReply =
    "Gr\xC3\xBC\xC3\x9F"
    "e aus K\xC3\xB6ln";

// One streaming wire format: the provider and model handed to configure, the API key (empty means
// none), the path the peer answers on, and the renderer that turns pieces into that format's body.
struct Format {
  const char* provider;
  const char* model;
  const char* key;
  const char* path;
  // Renders the list of text pieces as one complete streaming body in this format.
  std::string (*stream)(const std::vector<std::string>&);
  bool leading_empty;  // the OpenAI role chunk carries an empty content of its own
};

// The last two entries share the OpenAI-style stream and path. The last has an empty key, which
// the test uses to check that no Authorization header goes out.
const Format kFormats[] = {
    {"anthropic", "claude-sonnet-4-20250514", "sk-ant", "/v1/messages", replies::anthropic_stream,
     false},
    {"openai", "gpt-4o", "sk-openai", "/v1/chat/completions", replies::openai_stream, true},
    {"google", "gemini-2.0-flash", "g-key", "/v1beta/models/gemini-2.0-flash:streamGenerateContent",
     replies::google_stream, false},
    {"ollama", "llama3.1:8b", "", "/v1/chat/completions", replies::openai_stream, true},
};

// What the window sees while the reply streams, as texts so far.
std::vector<std::string> growing_texts(bool leading_empty) {
  // Each element is the text accumulated so far. For kPieces that gives "Gr", then "Gr" plus the
  // second piece, then kReply. With leading_empty an extra "" comes first, so four elements
  // instead of three.
  std::vector<std::string> out;
  if (leading_empty) out.push_back("");
  std::string text;
  // `text += piece` returns the grown string, so each pushed copy is a cumulative snapshot rather
  // than the single piece.
  for (const auto& piece : kPieces) out.push_back(text += piece);
  return out;
}

// Adds nothing to the fixture; it only names the suite.
class StreamingChat : public testing::ChatFixture {};

TEST_F(StreamingChat, EachFormatStreamsStoresAndTitles) {
  for (const auto& format : kFormats) {
    SCOPED_TRACE(format.provider);
    // Points the provider's base URL at the local peer, so each loop iteration replaces the
    // previous format's settings.
    configure(format.provider, format.model, format.key, peer_.url());
    // Splitting the rendered body every 7 bytes makes stream lines and two-byte characters cross
    // read boundaries; the decoder must rejoin them before emitting text.
    peer_.enqueue(format.path, PeerReply::stream(replies::split_every(format.stream(kPieces), 7)));
    const std::string conversation = new_conversation();
    // Events from earlier iterations stay in the window's list; this count lets the comparison
    // below look only at this send's chunks.
    const std::size_t seen_before = app_.window->events().size();

    const Answer answer = send_chat_message(conversation, "Say hello");
    ASSERT_TRUE(answer.ok) << answer.value.dump();
    EXPECT_EQ(answer.value, kReply);

    std::vector<ordered_json> expected;
    for (const auto& text : growing_texts(format.leading_empty))
      expected.push_back(chunk(text, false));
    // Exactly one closing chunk carries the whole reply and done true.
    expected.push_back(chunk(kReply, true));
    const auto seen = events("chat-stream");
    EXPECT_EQ(std::vector<ordered_json>(seen.begin() + seen_before, seen.end()), expected);

    // Both sides of the exchange are stored in order, user then assistant, as role and content
    // pairs.
    EXPECT_EQ(stored(conversation), (std::vector<std::pair<std::string, std::string>>{
                                        {"user", "Say hello"}, {"assistant", kReply}}));
    // The first exchange in an empty conversation takes the user's message as its title.
    EXPECT_EQ(title(conversation), "Say hello");

    const auto request = peer_.last_request();
    EXPECT_EQ(request.path, format.path);
    const json body = json::parse(request.body);
    // Google's body lists the turns under "contents", the others under "messages". Only the new
    // user turn is expected, because the conversation was empty.
    const json& sent = body.contains("contents") ? body["contents"] : body["messages"];
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].dump().find("Say hello"), std::string::npos);
    // For the keyless entry the request must carry no Authorization header at all.
    if (std::string(format.key).empty()) {
      EXPECT_FALSE(request.header("Authorization").has_value());
    }
  }
}

TEST_F(StreamingChat, LaterExchangesKeepTheTitleAndLeaveEmptyMessagesOut) {
  configure("anthropic", "claude-sonnet-4-20250514", "k", peer_.url());
  const std::string conversation = new_conversation();
  ASSERT_TRUE(db().add_message("m1", conversation, "user", "First").ok());
  // A stored assistant message with empty content must be dropped from the history sent. That
  // leaves two user turns back to back in the request.
  ASSERT_TRUE(db().add_message("m2", conversation, "assistant", "").ok());
  peer_.enqueue("/v1/messages", PeerReply::stream({replies::anthropic_stream({"Again"})}));

  ASSERT_TRUE(send_chat_message(conversation, "Second").ok);
  EXPECT_EQ(json::parse(peer_.last_request().body)["messages"],
            json::parse(R"([{"role":"user","content":"First"},
                            {"role":"user","content":"Second"}])"));
  // The conversation already held messages before this send, so its default title is kept.
  EXPECT_EQ(title(conversation), "New chat");
  // The empty message stays stored.
  EXPECT_EQ(stored(conversation).size(), 4u);
}

TEST_F(StreamingChat, AFailedModelCallStoresOnlyTheUserMessage) {
  // One failure setup: the reply the peer gives and the error message expected back. `whole` false
  // means only the start of the message is compared.
  struct Case {
    const char* name;
    const char* provider;
    const char* model;
    const char* path;
    PeerReply reply;
    std::string error;
    bool whole = true;  // false: `error` is the beginning of the text
  };
  // The stream up to the event that would carry the second piece.
  const std::string anthropic = replies::anthropic_stream({"Half", " of it"});
  // rfind looks backwards from the offset of " of it" for the nearest "event:". So `half` stops
  // just before the event that would carry the second piece.
  const std::string half = anthropic.substr(0, anthropic.rfind("event:", anthropic.find(" of it")));
  // A trailing empty piece follows the partial body. With cut_off set, the expected error is only
  // the "HTTP error: " prefix, because `whole` is false for this case.
  PeerReply cut = PeerReply::stream({half, ""});
  cut.cut_off = true;
  const Case cases[] = {
      {"error event inside a 200 stream", "anthropic", "claude-sonnet-4-20250514", "/v1/messages",
       PeerReply::stream({half, replies::sse_event(replies::kAnthropicStreamError)}),
       "API error: " + std::string(replies::kAnthropicStreamError)},
      {"error chunk inside a 200 stream", "openai", "gpt-4o", "/v1/chat/completions",
       PeerReply::stream(
           {replies::sse_event(R"({"choices":[{"index":0,"delta":{"content":"Half"}}]})"),
            replies::sse_event(replies::kOpenAIStreamError)}),
       "API error: " + std::string(replies::kOpenAIStreamError)},
      {"failed status", "openai", "gpt-4o", "/v1/chat/completions",
       PeerReply::json(401, std::string(replies::kOpenAIAuthError)),
       "API error: " + std::string(replies::kOpenAIAuthError)},
      {"cut off", "anthropic", "claude-sonnet-4-20250514", "/v1/messages", cut,
       "HTTP error: ", false},
  };
  // Each case gets a fresh conversation, so the stored and title checks cover that case alone.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    configure(c.provider, c.model, "k", peer_.url());
    peer_.enqueue(c.path, c.reply);
    const std::string conversation = new_conversation();
    const Answer answer = send_chat_message(conversation, "Hello");
    ASSERT_FALSE(answer.ok);
    // On failure the answer's value is an object whose "message" holds the error text.
    const std::string error = answer.value["message"];
    if (c.whole) {
      EXPECT_EQ(error, c.error);
    } else {
      // rfind with position 0 can only match at the start, so this is a starts-with check.
      EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
    // The user message is kept even though the model call failed; no partial assistant text is
    // stored.
    EXPECT_EQ(stored(conversation),
              (std::vector<std::pair<std::string, std::string>>{{"user", "Hello"}}));
    EXPECT_EQ(title(conversation), "New chat");
  }
  // Texts that arrived before a failure may be shown, but no chunk ever says done.
  wait_for_spawned_jobs();
  // Checked after every case has run, across all of their chunk events.
  for (const auto& payload : events("chat-stream")) EXPECT_EQ(payload["done"], false);
}

// An Anthropic reply whose body ends, however cleanly, before "message_stop" was cut short:
// the chat fails, says nothing is done and stores only the user's message. Through both
// commands that reply without tools, at every event boundary and inside events, the body
// written whole or in chunks.
TEST_F(StreamingChat, AnAnthropicReplyThatEndsBeforeMessageStopIsAnError) {
  configure("anthropic", "claude-sonnet-4-20250514", "k", peer_.url());
  const std::string body = replies::anthropic_stream({"Half", " of it"});
  std::vector<std::size_t> cuts;
  // Collects every offset where an event line starts, each one a boundary between events. For this
  // body the last offset is where "message_stop" begins.
  for (auto at = body.find("event:"); at != std::string::npos; at = body.find("event:", at + 1))
    cuts.push_back(at);  // the last is where "message_stop" begins
  // The boundary count is taken first so that the loop below reads only the original offsets, not
  // the ones it appends.
  const std::size_t boundaries = cuts.size();
  // Ten bytes before each boundary after the first falls inside the preceding event, so the body
  // ends mid-event.
  for (std::size_t i = 1; i < boundaries; ++i) cuts.push_back(cuts[i] - 10);  // inside events
  cuts.push_back(body.size() - 2);  // the "message_stop" data line without its line feed
  for (const std::size_t cut : cuts) {
    for (const bool chunked : {false, true}) {
      for (const bool with_tools_command : {false, true}) {
        SCOPED_TRACE(::testing::Message() << "cut at " << cut << (chunked ? ", chunked" : "")
                                          << (with_tools_command ? ", tools off" : ""));
        // The body up to the cut; cut 0 is not used because the first boundary only seeds the
        // inside-event cuts.
        const std::string head = body.substr(0, cut);
        std::vector<std::string> pieces = {head};
        if (chunked) {
          pieces = replies::split_every(head, 7);
          pieces.emplace_back();  // several pieces go chunked, even when the head is empty
        }
        peer_.enqueue("/v1/messages", PeerReply::stream(pieces));
        const std::string conversation = new_conversation();
        // send_chat_with_tools with tools off goes through the same Anthropic stream, so both
        // commands must reject the short body identically.
        const Answer answer = with_tools_command
                                  ? send_chat_with_tools(conversation, "Hello", false)
                                  : send_chat_message(conversation, "Hello");
        ASSERT_FALSE(answer.ok);
        // Whatever the cut point, the error message is the same fixed text.
        EXPECT_EQ(answer.value["message"], "HTTP error: the reply ended before it was complete");
        EXPECT_EQ(stored(conversation),
                  (std::vector<std::pair<std::string, std::string>>{{"user", "Hello"}}));
        EXPECT_EQ(title(conversation), "New chat");
      }
    }
  }
  // Texts that arrived before the end may be shown, but nothing ever says done.
  wait_for_spawned_jobs();
  std::size_t shown = 0;
  // Every window event from all the runs is checked. Chunks on "chat-stream" must not be done.
  // Anything else comes from the tools command and must be a plain text event, never done.
  for (const auto& [name, payload] : app_.window->events()) {
    if (name == "chat-stream") {
      EXPECT_EQ(payload["done"], false);
    } else {
      EXPECT_EQ(payload["type"], "text");
    }
    ++shown;
  }
  // Guards against an empty list, which would let the loop above pass without checking anything.
  EXPECT_GT(shown, 0u);
}

TEST_F(StreamingChat, RefusalsBeforeTheModelCall) {
  const std::string conversation = new_conversation();

  // An empty key is refused before any request, and nothing is stored.
  configure("anthropic", "claude-sonnet-4-20250514", "", peer_.url());
  EXPECT_EQ(dump_compact(send_chat_message(conversation, "Hi").value),
            R"({"message":"API key not configured"})");
  EXPECT_TRUE(stored(conversation).empty());

  configure("anthropic", "claude-sonnet-4-20250514", "k", peer_.url());
  // An unknown conversation id fails on the foreign key, so not a single message row exists in the
  // table.
  EXPECT_EQ(dump_compact(send_chat_message("no-such-conversation", "Hi").value),
            R"({"message":"SQLite error: FOREIGN KEY constraint failed"})");
  EXPECT_TRUE(testing::query_column(db(), "SELECT id FROM messages").empty());

  // This provider is refused by send_chat_message but handled by send_chat_with_tools in the tool
  // tests. The user message is stored before the refusal, hence one stored message.
  configure("minimax", "minimax-m1", "k", peer_.url());
  EXPECT_EQ(dump_compact(send_chat_message(conversation, "Hi").value),
            R"({"message":"Unsupported provider: Minimax"})");
  EXPECT_EQ(stored(conversation).size(), 1u);

  // Calling the command without content fails argument checking; the value is the error text
  // itself, not an object.
  EXPECT_EQ(app_.call("send_chat_message", {{"conversationId", conversation}}).value,
            "invalid args `content` for command `send_chat_message`: command send_chat_message "
            "missing required key content");

  // None of the refusals reached the peer or emitted any window event.
  EXPECT_TRUE(peer_.requests().empty());
  wait_for_spawned_jobs();
  EXPECT_TRUE(app_.window->events().empty());
}

TEST_F(StreamingChat, WithToolsSwitchedOffRepliesAsChatEventsAndKeepsTheTitle) {
  configure("anthropic", "claude-sonnet-4-20250514", "k", peer_.url());
  peer_.enqueue("/v1/messages", PeerReply::stream({replies::anthropic_stream(kPieces)}));
  const std::string conversation = new_conversation();

  const Answer answer = send_chat_with_tools(conversation, "Say hello", false);
  ASSERT_TRUE(answer.ok) << answer.value.dump();
  EXPECT_EQ(answer.value, kReply);
  std::vector<ordered_json> expected;
  // The same growing texts arrive as "chat-event" text events, closed by a done event with the
  // whole reply.
  for (const auto& text : growing_texts(false)) expected.push_back(text_event(text));
  expected.push_back(done_event(kReply));
  EXPECT_EQ(events("chat-event"), expected);
  EXPECT_EQ(stored(conversation).back(),
            (std::pair<std::string, std::string>{"assistant", kReply}));
  // Unlike send_chat_message in the first test, this first exchange leaves the default title in
  // place.
  EXPECT_EQ(title(conversation), "New chat");
  // No tools are offered on this path.
  EXPECT_FALSE(json::parse(peer_.last_request().body).contains("tools"));
}

}  // namespace
}  // namespace tandri
