#include "platform/sse.h"

#include <gtest/gtest.h>

namespace tandri {
namespace {

std::vector<std::string> lines_of(const std::vector<std::string>& pieces) {
  LineReader reader;
  std::vector<std::string> lines;
  for (const auto& piece : pieces) {
    reader.feed(piece, [&](std::string_view line) {
      lines.emplace_back(line);
      return true;
    });
  }
  return lines;
}

TEST(LineReaderTest, EveryLineEndingAndSplit) {
  using Lines = std::vector<std::string>;
  EXPECT_EQ(lines_of({"a\nb\r\nc\rd\n"}), (Lines{"a", "b", "c", "d"}));
  EXPECT_EQ(lines_of({"a\r", "\nb\n"}), (Lines{"a", "b"}));  // CRLF split between pieces
  EXPECT_EQ(lines_of({"a\r", "\r\n"}), (Lines{"a", ""}));
  EXPECT_EQ(lines_of({"a\r", "", "\nb\n"}), (Lines{"a", "b"}));
  EXPECT_EQ(lines_of({"\n\n"}), (Lines{"", ""}));
  EXPECT_EQ(lines_of({"par", "tial\nheld"}), (Lines{"partial"}));
}

std::vector<SseEvent> events_of(const std::vector<std::string>& pieces) {
  SseReader reader;
  std::vector<SseEvent> events;
  const auto collect = [&](const SseEvent& event) {
    events.push_back(event);
    return true;
  };
  for (const auto& piece : pieces) reader.feed(piece, collect);
  reader.finish(collect);
  return events;
}

// The same stream must give the same events however it is cut into pieces.
TEST(SseReaderTest, SameEventsWhateverTheSplit) {
  const std::string body =
      ": keep-alive\r\n"
      "event: content_block_delta\r\n"
      "data: {\"t\":\"caf\xC3\xA9\"}\r\n"
      "\r\n"
      "data:no-space\n"
      "id: 7\n"
      "retry: 100\n"
      "unknown: x\n"
      "\n"
      "data: first\n"
      "data: second\n"
      "\n"
      ":\n"
      "data\n"
      "\n"
      "data: [DONE]\r\r"
      "data: tail";
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"content_block_delta", "{\"t\":\"caf\xC3\xA9\"}"},
      {"", "no-space"},
      {"", "first\nsecond"},
      {"", ""},
      {"", "[DONE]"},
  };
  const auto check = [&](const std::vector<std::string>& pieces, const std::string& how) {
    const auto events = events_of(pieces);
    ASSERT_EQ(events.size(), expected.size()) << how;
    for (std::size_t i = 0; i < events.size(); ++i) {
      EXPECT_EQ(events[i].event, expected[i].first) << how << " event " << i;
      EXPECT_EQ(events[i].data, expected[i].second) << how << " event " << i;
    }
    EXPECT_EQ(events[1].id, "7");
  };
  check({body}, "whole");
  std::vector<std::string> bytes;
  for (char c : body) bytes.emplace_back(1, c);
  check(bytes, "byte by byte");
  for (std::size_t cut = 1; cut < body.size(); ++cut) {
    check({body.substr(0, cut), body.substr(cut)}, "cut at " + std::to_string(cut));
  }
}

// The data reader gives each event's data as SseReader does, however the stream is cut,
// and holds none of a long line but the part just read.
TEST(SseDataReaderTest, SameDataAsTheEventReader) {
  const std::string body =
      ": keep-alive\r\n"
      "event: content_block_delta\r\n"
      "data: {\"t\":\"caf\xC3\xA9\"}\r\n"
      "\r\n"
      "data:no-space\n"
      "dat: x\n"
      "datax: y\n"
      "id: 7\n"
      "\n"
      "event: only\n"
      "\n"
      "data: first\n"
      "data:  second\n"
      "data\n"
      "\n"
      ":data: comment\n"
      "data: [DONE]\r\r"
      "data: kept\n"
      "data: tail";
  const auto data_of = [](const std::vector<std::string>& pieces) {
    SseDataReader reader;
    std::vector<std::string> data;
    const auto collect = [&](JsonPieces event) {
      data.push_back(event.to_string());
      return true;
    };
    for (const auto& piece : pieces) reader.feed(piece, collect);
    reader.finish(collect);
    return data;
  };
  std::vector<std::string> expected;
  for (const auto& event : events_of({body})) expected.push_back(event.data);
  ASSERT_EQ(expected, (std::vector<std::string>{"{\"t\":\"caf\xC3\xA9\"}", "no-space",
                                                "first\n second\n", "[DONE]", "kept"}));
  EXPECT_EQ(data_of({body}), expected) << "whole";
  for (std::size_t cut = 1; cut < body.size(); ++cut) {
    EXPECT_EQ(data_of({body.substr(0, cut), body.substr(cut)}), expected) << "cut at " << cut;
  }
  std::vector<std::string> bytes;
  for (char c : body) bytes.emplace_back(1, c);
  EXPECT_EQ(data_of(bytes), expected) << "byte by byte";
}

TEST(SseDataReaderTest, StopsWhenTheHandlerSaysSo) {
  SseDataReader reader;
  int seen = 0;
  EXPECT_FALSE(reader.feed("data: 1\n\ndata: 2\n\n", [&](JsonPieces) {
    ++seen;
    return false;
  }));
  EXPECT_EQ(seen, 1);
}

TEST(SseReaderTest, EventWithoutItsBlankLineIsDeliveredAtTheEnd) {
  const auto events = events_of({"data: {\"a\":1}\n"});
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].data, "{\"a\":1}");
}

TEST(SseReaderTest, StopsWhenTheHandlerSaysSo) {
  SseReader reader;
  int seen = 0;
  EXPECT_FALSE(reader.feed("data: 1\n\ndata: 2\n\n", [&](const SseEvent&) {
    ++seen;
    return false;
  }));
  EXPECT_EQ(seen, 1);
}

}  // namespace
}  // namespace tandri
