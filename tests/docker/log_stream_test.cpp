#include "tools/docker/log_stream.h"

#include <gtest/gtest.h>

#include "peers/fake_engine.h"

namespace tandri::docker {
namespace {

using testing::log_frame;

std::string decode(const std::vector<std::string>& pieces) {
  LogStreamDecoder decoder;
  for (const auto& piece : pieces) decoder.feed(piece);
  decoder.finish();
  EXPECT_EQ(decoder.decoded_length(), decoder.kept().size());
  return decoder.kept();
}

// The stream cut in two at every byte gives the same text as the whole.
void expect_same_at_every_cut(const std::string& stream, const std::string& expected) {
  EXPECT_EQ(decode({stream}), expected);
  for (std::size_t cut = 1; cut < stream.size(); ++cut) {
    EXPECT_EQ(decode({stream.substr(0, cut), stream.substr(cut)}), expected) << "cut at " << cut;
  }
  std::vector<std::string> bytes;
  for (char c : stream) bytes.emplace_back(1, c);
  EXPECT_EQ(decode(bytes), expected) << "byte by byte";
}

TEST(LogStreamDecoder, FramesInterleaveInArrivalOrderWhereverTheyAreCut) {
  const std::string stream = log_frame(1, "a") + log_frame(2, "b\n") + log_frame(1, "") +
                             log_frame(1, "c\xC3\xA9") + log_frame(0, "in");
  expect_same_at_every_cut(stream, "ab\nc\xC3\xA9in");
}

TEST(LogStreamDecoder, CharacterSplitBetweenFramesOfOneStreamSurvives) {
  // "é" split between two stdout frames, with a stderr frame between the halves.
  const std::string stream = log_frame(1, "caf\xC3") + log_frame(2, "!") + log_frame(1, "\xA9");
  expect_same_at_every_cut(stream, "caf!\xC3\xA9");
}

TEST(LogStreamDecoder, IllFormedBytesBecomeReplacementCharacters) {
  const std::string replacement = "\xEF\xBF\xBD";
  EXPECT_EQ(decode({log_frame(1,
                              "a\xFF"
                              "b")}),
            "a" + replacement + "b");
  // A character cut short at the end of the stream.
  EXPECT_EQ(decode({log_frame(1, "x\xE2\x82")}), "x" + replacement);
}

TEST(LogStreamDecoder, StreamWithoutHeadersIsRawOutput) {
  expect_same_at_every_cut("plain output\nwith no frames", "plain output\nwith no frames");
  expect_same_at_every_cut("hi", "hi");
  // Starts like a header but breaks off it: raw after all.
  expect_same_at_every_cut(std::string("\x01\x00x", 3) + "yz", std::string("\x01\x00x", 3) + "yz");
}

TEST(LogStreamDecoder, CountsPayloadBytesOnly) {
  LogStreamDecoder decoder;
  decoder.feed(log_frame(1, "abc") + log_frame(2, "de"));
  EXPECT_EQ(decoder.payload_bytes(), 5u);
}

// Past its limit the decoder only counts, the character cut short at the end included; what
// it kept is the text's beginning however the stream was cut.
TEST(LogStreamDecoder, KeepsTheBeginningAndCountsTheRest) {
  const std::string stream = log_frame(1, "ab") + log_frame(2, "cd") + log_frame(1, "e\xC3") +
                             log_frame(1, "\xA9") + log_frame(1, "\xE2\x82");
  const std::string text = "abcde\xC3\xA9\xEF\xBF\xBD";
  for (std::size_t cut = 1; cut <= stream.size(); ++cut) {
    LogStreamDecoder decoder(3);
    decoder.feed(stream.substr(0, cut));
    decoder.feed(stream.substr(cut));
    decoder.finish();
    EXPECT_EQ(decoder.decoded_length(), text.size()) << "cut at " << cut;
    EXPECT_GE(decoder.kept().size(), 3u) << "cut at " << cut;
    EXPECT_EQ(text.substr(0, decoder.kept().size()), decoder.kept()) << "cut at " << cut;
  }
}

}  // namespace
}  // namespace tandri::docker
