/*
 * Tests three streaming reply readers, for the Anthropic, OpenAI and Gemini formats, that take
 * server-sent-event lines one at a time. Each reader reports the whole text so far, and each
 * finished tool call, through two callbacks given at construction. finish then builds one reply
 * whose content lists a text item before the tool_use items. A line carrying an error payload
 * makes on_line fail with that payload as its text. finish fails when the stream never reached its
 * end marker, and tool inputs that cannot be read become {}, with a reason added when they are
 * nested too deep.
 */
#include <gtest/gtest.h>

#include "agent/reply_readers.h"

namespace tandri {
namespace {

// Feeds lines to a reader and keeps every text and tool-call id it reports.
template <class Reader>
struct Feed {
  std::vector<std::string> texts;
  std::vector<std::string> calls;
  // The text callback gets everything read so far, not just the newest piece; the call callback
  // keeps only each call's id.
  Reader reader{[this](const TextSoFar& text) { texts.push_back(text.str()); },
                [this](const json& call) { calls.push_back(call["id"]); }};

  // Stops at the first line the reader rejects and returns that status, so later lines are never
  // read.
  Status<std::string> lines(std::initializer_list<std::string_view> lines) {
    for (auto line : lines)
      if (auto status = reader.on_line(line); !status) return status;
    return Unit{};
  }
};

TEST(AnthropicReplyReader, TextAndToolUse) {
  Feed<AnthropicReplyReader> feed;
  // "data:" without a space is accepted, and lines after message_stop or [DONE] do no harm.
  ASSERT_TRUE(feed.lines({
      "event: content_block_delta",
      R"(data: {"type":"content_block_delta","delta":{"type":"text_delta","text":"Hel"}})",
      R"(data: {"type":"content_block_delta","delta":{"type":"text_delta","text":""}})",
      R"(data: {"type":"content_block_delta","delta":{"type":"text_delta","text":"lo"}})",
      R"(data: {"type":"content_block_start","content_block":{"type":"tool_use","id":"t1","name":"read_file"}})",
      R"(data: {"type":"content_block_delta","delta":{"type":"input_json_delta","partial_json":"{\"path\":"}})",
      R"(data: {"type":"content_block_delta","delta":{"type":"input_json_delta","partial_json":"\"a\"}"}})",
      R"(data: {"type":"content_block_stop"})",
      // A block without an id is never added; one whose input does not parse gets {}.
      R"(data: {"type":"content_block_start","content_block":{"type":"tool_use","name":"x"}})",
      R"(data: {"type":"content_block_stop"})",
      R"(data: {"type":"content_block_start","content_block":{"type":"tool_use","id":"t2","name":"bash"}})",
      R"(data: {"type":"content_block_delta","delta":{"type":"input_json_delta","partial_json":"{oops"}})",
      R"(data: {"type":"content_block_stop"})",
      "data:{\"type\":\"message_stop\"}",
      "data: [DONE]",
      R"(data: {"type":"message_stop"})",
  }));
  // The empty delta still calls back, with the text unchanged, which is why "Hel" appears twice.
  EXPECT_EQ(feed.texts, (std::vector<std::string>{"Hel", "Hel", "Hello"}));
  EXPECT_EQ(feed.calls, (std::vector<std::string>{"t1", "t2"}));
  // The text pieces are joined into a single text item, placed before the calls.
  auto reply = feed.reader.finish();
  ASSERT_TRUE(reply.ok());
  EXPECT_EQ(dump_compact(*reply),
            R"({"content":[{"text":"Hello","type":"text"},)"
            R"({"id":"t1","input":{"path":"a"},"name":"read_file","type":"tool_use"},)"
            R"({"id":"t2","input":{},"name":"bash","type":"tool_use"}]})");
}

TEST(AnthropicReplyReader, WithoutMessageStopThereIsNoReply) {
  Feed<AnthropicReplyReader> feed;
  ASSERT_TRUE(feed.lines(
      {R"(data: {"type":"content_block_delta","delta":{"type":"text_delta","text":"Hi"}})"}));
  // The Anthropic reader's message here differs from the "Stream error" text that the OpenAI and
  // Gemini readers give below.
  EXPECT_EQ(feed.reader.finish().error(), "No response received");
}

TEST(AnthropicReplyReader, ErrorEventEndsTheCall) {
  Feed<AnthropicReplyReader> feed;
  auto status = feed.lines({
      R"(data: {"type":"content_block_delta","delta":{"type":"text_delta","text":"Hi"}})",
      "data: "
      "{\"type\":\"error\",\"error\":{\"type\":\"overloaded_error\",\"message\":\"Overloaded\"}}\r",
  });
  ASSERT_FALSE(status.ok());
  // The trailing \r on the line is not part of the reported payload.
  EXPECT_EQ(status.error(),
            R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})");
}

TEST(OpenAiReplyReader, FragmentsByIndexEmittedAtFinish) {
  Feed<OpenAiReplyReader> feed;
  // Argument fragments for index 0 arrive in two lines and are joined before parsing. Calls are
  // reported only when a finish reason arrives, not as their lines come in.
  ASSERT_TRUE(feed.lines({
      R"(data: {"choices":[{"delta":{"role":"assistant","content":""}}]})",
      R"(data: {"choices":[{"delta":{"content":"Let me"}}]})",
      R"(data: {"choices":[{"delta":{"tool_calls":[{"index":1,"id":"b","function":{"name":"glob","arguments":""}}]}}]})",
      R"(data: {"choices":[{"delta":{"tool_calls":[{"index":0,"id":"a","function":{"name":"read_file","arguments":"{\"pa"}}]}}]})",
      R"(data: {"choices":[{"delta":{"tool_calls":[{"index":0,"function":{"arguments":"th\":\"x\"}"}}]}}]})",
      R"(data: {"choices":[{"delta":{"tool_calls":[{"index":2.0,"id":"c"}]}}]})",
      R"(data: {"choices":[{"delta":{},"finish_reason":null}]})",
      R"(data: {"choices":[{"delta":{},"finish_reason":"tool_calls"}]})",
      "data: [DONE] \r",
  }));
  // The opening empty content is reported as a text.
  EXPECT_EQ(feed.texts, (std::vector<std::string>{"", "Let me"}));
  EXPECT_EQ(feed.calls, (std::vector<std::string>{"c", "b"}));  // ascending index
  // Index 2.0 is not an integer and counts as 0: it replaces the id of call 0.
  EXPECT_EQ(dump_compact(*feed.reader.finish()),
            R"({"content":[{"text":"Let me","type":"text"},)"
            R"({"id":"c","input":{"path":"x"},"name":"read_file","type":"tool_use"},)"
            R"({"id":"b","input":{},"name":"glob","type":"tool_use"}]})");
}

TEST(OpenAiReplyReader, ARepeatedFinishReasonTakesNothingTwice) {
  Feed<OpenAiReplyReader> feed;
  // The second choice's repeat of "tool_calls" in the same line, and the later "stop", add no
  // second copy of call a.
  ASSERT_TRUE(feed.lines({
      R"(data: {"choices":[{"delta":{"tool_calls":[{"index":0,"id":"a","function":{"name":"bash","arguments":"{}"}}]}}]})",
      R"(data: {"choices":[{"delta":{},"finish_reason":"tool_calls"},{"delta":{},"finish_reason":"tool_calls"}]})",
      R"(data: {"choices":[{"delta":{},"finish_reason":"stop"}]})",
      // A call that starts after a finish reason is a new one.
      R"(data: {"choices":[{"delta":{"tool_calls":[{"index":0,"id":"b","function":{"name":"glob"}}]},"finish_reason":"tool_calls"}]})",
  }));
  EXPECT_EQ(feed.calls, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(dump_compact(*feed.reader.finish()),
            R"({"content":[{"id":"a","input":{},"name":"bash","type":"tool_use"},)"
            R"({"id":"b","input":{},"name":"glob","type":"tool_use"}]})");
}

TEST(OpenAiReplyReader, CallsWithoutFinishReasonAreDropped) {
  Feed<OpenAiReplyReader> feed;
  ASSERT_TRUE(feed.lines({
      R"(data: {"choices":[{"delta":{"tool_calls":[{"id":"a","function":{"name":"bash"}}]}}]})",
      "data: [DONE]",
  }));
  // A call never finished by a finish reason is not kept, though [DONE] still makes the reply
  // complete.
  EXPECT_EQ(dump_compact(*feed.reader.finish()), R"({"content":[]})");
}

// A stream whose connection closed before the reply's end is no reply: not a text cut
// mid-word, not a reply that silently drops the pending tool call.
TEST(ReplyReaders, StreamsThatEndBeforeTheirEndMarkerAreStreamErrors) {
  const std::string cut = "Stream error: the reply ended before it was complete";
  const std::string text = R"(data: {"choices":[{"delta":{"content":"Half a wo"}}]})";
  const std::string call =
      R"(data: {"choices":[{"delta":{"tool_calls":[{"index":0,"id":"a","function":{"name":"bash","arguments":"{}"}}]}}]})";
  struct Case {
    std::vector<std::string> lines;
    bool complete;
  };
  // For OpenAI, a stream ends properly with [DONE] or a non-null finish_reason; no lines at all,
  // or a null finish reason, count as cut.
  const Case openai[] = {
      {{text, call}, false},
      {{}, false},
      {{text, "data: [DONE]"}, true},
      {{text, R"(data: {"choices":[{"delta":{},"finish_reason":"stop"}]})"}, true},
      {{text, R"(data: {"choices":[{"delta":{},"finish_reason":null}]})"}, false},
  };
  for (const auto& c : openai) {
    Feed<OpenAiReplyReader> feed;
    for (const auto& line : c.lines) ASSERT_TRUE(feed.reader.on_line(line).ok());
    auto reply = feed.reader.finish();
    EXPECT_EQ(reply.ok(), c.complete) << ::testing::PrintToString(c.lines);
    if (!c.complete) {
      EXPECT_EQ(reply.error(), cut);
    }
  }

  const std::string part = R"(data: {"candidates":[{"content":{"parts":[{"text":"Half"}]}}]})";
  // For Gemini, [DONE] alone is not enough: a finishReason or a promptFeedback block reason is
  // needed.
  const Case google[] = {
      {{part}, false},
      {{part, "data: [DONE]"}, false},
      {{part, R"(data: {"candidates":[{"content":{"parts":[]},"finishReason":"STOP"}]})"}, true},
      {{R"(data: {"promptFeedback":{"blockReason":"SAFETY"}})"}, true},
  };
  for (const auto& c : google) {
    Feed<GeminiReplyReader> feed;
    for (const auto& line : c.lines) ASSERT_TRUE(feed.reader.on_line(line).ok());
    auto reply = feed.reader.finish();
    EXPECT_EQ(reply.ok(), c.complete) << ::testing::PrintToString(c.lines);
    if (!c.complete) {
      EXPECT_EQ(reply.error(), cut);
    }
  }
}

std::string nested_arrays(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

// A tool input nested 100,000 levels deep once overflowed the stack as it was copied. Too
// deep to take, it cannot be read at all: the call carries the reason, its input empty, so
// that it is answered without running. Shallow arguments that are no JSON stay an empty
// input (above).
TEST(ReplyReaders, ToolInputsNestedTooDeepAreMarkedUnreadable) {
  const std::string deep = nested_arrays(100000);
  // Dumping the brackets as a JSON value quotes them, so they sit in the stream as one string, the
  // form both partial_json and arguments take.
  const std::string escaped = json(deep).dump();  // as a JSON string: quoted

  Feed<AnthropicReplyReader> anthropic;
  ASSERT_TRUE(anthropic.lines({
      R"(data: {"type":"content_block_start","content_block":{"type":"tool_use","id":"t","name":"read_file"}})",
      R"(data: {"type":"content_block_delta","delta":{"type":"input_json_delta","partial_json":)" +
          escaped + "}}",
      R"(data: {"type":"content_block_stop"})",
      R"(data: {"type":"message_stop"})",
  }));
  EXPECT_EQ(dump_compact(*anthropic.reader.finish()),
            R"({"content":[{"id":"t","input":{},)"
            R"("input_error":"recursion limit exceeded at line 1 column 257",)"
            R"("name":"read_file","type":"tool_use"}]})");

  Feed<OpenAiReplyReader> openai;
  ASSERT_TRUE(openai.lines({
      R"(data: {"choices":[{"delta":{"tool_calls":[{"index":0,"id":"a","function":{"name":"read_file","arguments":)" +
          escaped + "}}]}}]}",
      R"(data: {"choices":[{"delta":{},"finish_reason":"tool_calls"}]})",
  }));
  EXPECT_EQ(dump_compact(*openai.reader.finish()),
            R"({"content":[{"id":"a","input":{},)"
            R"("input_error":"recursion limit exceeded at line 1 column 257",)"
            R"("name":"read_file","type":"tool_use"}]})");

  // In the Google format the input is part of the payload, which is read without it: the
  // rest of the payload (text, finish reason) still counts.
  Feed<GeminiReplyReader> google;
  // Here the brackets are raw JSON in args, not a string, so the depth is met while parsing the
  // data line itself.
  ASSERT_TRUE(google.lines({
      R"(data: {"candidates":[{"content":{"parts":[{"text":"ok"},{"functionCall":{"name":"read_file","args":{"path":)" +
          deep + R"(}}}]},"finishReason":"STOP"}]})",
  }));
  auto reply = *google.reader.finish();
  ASSERT_EQ(reply["content"].size(), 2u);
  EXPECT_EQ(reply["content"][0], (json{{"text", "ok"}, {"type", "text"}}));
  const json& call = reply["content"][1];
  EXPECT_EQ(call["name"], "read_file");
  EXPECT_EQ(call["input"], json::object());
  // This reason carries no line or column, unlike the two string-input cases above.
  EXPECT_EQ(call["input_error"], "recursion limit exceeded");
}

// Half a surrogate pair written as an escape of its own (a server that ended a piece inside
// a character) reads as U+FFFD; the rest of the event still counts.
TEST(ReplyReaders, LoneSurrogateEscapesReadAsReplacementCharacters) {
  const std::string replacement = "\xEF\xBF\xBD";
  const std::string emoji = "\xF0\x9F\x98\x80";
  struct Case {
    std::vector<std::string> pieces;  // as written inside the JSON string
    std::string text;
  };
  // Each piece is its own JSON string, so a half pair split from its other half becomes a
  // replacement even when the other half comes next. Only a pair inside one piece joins into one
  // character.
  const Case cases[] = {
      {{"A", "\\ud83d", "B"}, "A" + replacement + "B"},
      {{"A", "\\ude00B"}, "A" + replacement + "B"},
      {{"A", "\\ud83d", "\\ude00", "B"}, "A" + replacement + replacement + "B"},
      {{"A", "\\ud83d\\ude00", "B"}, "A" + emoji + "B"},
  };
  // Gives the first content item's text, or the error text when finish failed, so a failed reply
  // shows its reason in the mismatch.
  const auto text_of = [](Result<json, std::string> reply) {
    return reply ? json_string_or_empty((*reply)["content"][0], "text") : reply.error();
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.pieces));
    Feed<AnthropicReplyReader> anthropic;
    Feed<OpenAiReplyReader> openai;
    Feed<GeminiReplyReader> google;
    for (const auto& piece : c.pieces) {
      ASSERT_TRUE(anthropic.reader.on_line(
          R"(data: {"type":"content_block_delta","delta":{"type":"text_delta","text":")" + piece +
          R"("}})"));
      ASSERT_TRUE(
          openai.reader.on_line(R"(data: {"choices":[{"delta":{"content":")" + piece + R"("}}]})"));
      ASSERT_TRUE(google.reader.on_line(R"(data: {"candidates":[{"content":{"parts":[{"text":")" +
                                        piece + R"("}]}}]})"));
    }
    // Each format needs its own end marker before finish gives a reply.
    ASSERT_TRUE(anthropic.reader.on_line(R"(data: {"type":"message_stop"})"));
    ASSERT_TRUE(openai.reader.on_line("data: [DONE]"));
    ASSERT_TRUE(google.reader.on_line(R"(data: {"candidates":[{"finishReason":"STOP"}]})"));
    EXPECT_EQ(text_of(anthropic.reader.finish()), c.text);
    EXPECT_EQ(text_of(openai.reader.finish()), c.text);
    EXPECT_EQ(text_of(google.reader.finish()), c.text);
  }
}

TEST(OpenAiReplyReader, ErrorPayloadEndsTheCall) {
  Feed<OpenAiReplyReader> feed;
  auto status = feed.lines({R"(data: {"error":{"message":"rate limited","code":429}})"});
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), R"({"error":{"message":"rate limited","code":429}})");
}

TEST(GeminiReplyReader, TextCallsAndSignatures) {
  Feed<GeminiReplyReader> feed;
  // Leading spaces and a trailing \r are accepted, and text from every candidate in a line is
  // appended.
  ASSERT_TRUE(feed.lines({
      "  data: {\"candidates\":[{\"content\":{\"parts\":[{\"text\":\"ab\"},{\"text\":\"\"}]}},"
      "{\"content\":{\"parts\":[{\"text\":\"cd\"}]}}]}\r",
      R"(data: {"candidates":[{"content":{"parts":[{"functionCall":{"name":"list_dir","args":{"path":"."}},"thoughtSignature":"sig"}]}}]})",
      R"(data: {"candidates":[{"content":{"parts":[{"functionCall":{"args":null}},{"text":"x","thoughtSignature":"lost"}]}}]})",
      R"(data: {"candidates":[{"content":{"parts":[{"functionCall":{"name":"list_dir"}}]},"finishReason":"STOP"}]})",
      "data: [DONE]",
  }));
  // Unlike the Anthropic reader, the empty text part gives no callback.
  EXPECT_EQ(feed.texts, (std::vector<std::string>{"ab", "abcd", "abcdx"}));
  auto reply = *feed.reader.finish();
  const auto& content = reply["content"];
  ASSERT_EQ(content.size(), 4u);
  EXPECT_EQ(content[0], (json{{"text", "abcdx"}, {"type", "text"}}));
  EXPECT_EQ(content[1]["name"], "list_dir");
  EXPECT_EQ(content[1]["input"], (json{{"path", "."}}));
  EXPECT_EQ(content[1]["thought_signature"], "sig");
  // A call with no name reads as "", and its null args stay null, while a call with no args at all
  // gets {}. The signature on the text part is not kept on any call.
  EXPECT_EQ(content[2]["name"], "");
  EXPECT_TRUE(content[2]["input"].is_null());
  EXPECT_FALSE(content[2].contains("thought_signature"));
  EXPECT_EQ(content[3]["input"], json::object());
  // The stream carries no call ids, so the reader makes them: 39 characters starting with "fc_",
  // and different for two calls to the same tool.
  for (int i = 1; i <= 3; ++i) {
    const auto id = content[i]["id"].get<std::string>();
    EXPECT_EQ(id.size(), 39u);
    EXPECT_EQ(id.substr(0, 3), "fc_");
  }
  EXPECT_NE(content[1]["id"], content[3]["id"]);
}

TEST(GeminiReplyReader, ErrorPayloadEndsTheCall) {
  Feed<GeminiReplyReader> feed;
  auto status = feed.lines({R"(data: {"error":{"code":503,"message":"overloaded"}})"});
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error(), R"({"error":{"code":503,"message":"overloaded"}})");
}

}  // namespace
}  // namespace tandri
