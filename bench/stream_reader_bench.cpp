// Feeds a recorded 20,000-piece reply per API format through its stream reader into a
// channel drained by another thread, and reads the same bytes plainly for comparison.

#include <benchmark/benchmark.h>

#include <string>
#include <thread>
#include <vector>

#include "llm_client/reply_stream.h"
#include "platform/json_util.h"

namespace tandri {
namespace {

// The number of pieces in each recorded stream. The counters multiply iterations by it, so "items"
// reports pieces, not bytes.
constexpr int kPieces = 20000;

// Cycles through twelve fragments by i % 12, so i = 13 gives words[1], "model ". The fragments
// include a two-byte UTF-8 letter, quotes that need JSON escaping and a newline, so each format's
// text goes through escaping both ways.
std::string piece_text(int i) {
  static const char* words[] = {"The ", "model ", "writes ", "one ", "token ",      "at ",
                                "a ",   "time, ", "and ",    "é ",   "\"quotes\" ", "too.\n"};
  return words[i % 12];
}

// One network read per event, in the provider's wire format.
std::vector<std::string> recorded_stream(ApiFormat format) {
  std::vector<std::string> chunks;
  chunks.reserve(kPieces);
  // Each chunk is one whole event ending in its blank-line separator, so no feed ever holds part
  // of an event.
  for (int i = 0; i < kPieces; ++i) {
    const std::string text = piece_text(i);
    switch (format) {
      case ApiFormat::Anthropic:
        chunks.push_back("event: content_block_delta\ndata: " +
                         dump_compact(json{{"type", "content_block_delta"},
                                           {"index", 0},
                                           {"delta", {{"type", "text_delta"}, {"text", text}}}}) +
                         "\n\n");
        break;
      case ApiFormat::OpenAI:
      case ApiFormat::OpenAICompatible:
        chunks.push_back("data: " +
                         dump_compact(ordered_json{
                             {"id", "chatcmpl-B9MBs8CjcvOU2jLn4n570S5qMJKcT"},
                             {"object", "chat.completion.chunk"},
                             {"created", 1741569952},
                             {"model", "gpt-4o-2024-08-06"},
                             {"system_fingerprint", "fp_eb9dce56a8"},
                             {"choices", ordered_json::array({{{"index", 0},
                                                               {"delta", {{"content", text}}},
                                                               {"logprobs", nullptr},
                                                               {"finish_reason", nullptr}}})}}) +
                         "\n\n");
        break;
      case ApiFormat::OpenAIResponses:
        chunks.push_back("event: response.output_text.delta\ndata: " +
                         dump_compact(ordered_json{{"type", "response.output_text.delta"},
                                                   {"sequence_number", i + 4},
                                                   {"item_id", "msg_67ccd3acc8d48190a77525dc"},
                                                   {"output_index", 0},
                                                   {"content_index", 0},
                                                   {"delta", text}}) +
                         "\n\n");
        break;
      // These frames end in "\r\n\r\n" rather than "\n\n", so the reader's handling of CRLF
      // separators is part of what this format measures.
      case ApiFormat::Google:
        chunks.push_back(
            "data: " +
            dump_compact(ordered_json{
                {"candidates",
                 ordered_json::array(
                     {{{"content",
                        {{"parts", ordered_json::array({{{"text", text}}})}, {"role", "model"}}},
                       {"index", 0}}})},
                {"usageMetadata", {{"promptTokenCount", 2}, {"totalTokenCount", 2}}},
                {"modelVersion", "gemini-2.0-flash"}}) +
            "\r\n\r\n");
        break;
      // No chunks are produced for this format, so its stream is empty. It is not among the
      // registered benchmarks.
      case ApiFormat::Minimax:
        break;
    }
  }
  return chunks;
}

// The sum of the chunk sizes, used for SetBytesProcessed and to size the plain-read buffer.
std::size_t total_bytes(const std::vector<std::string>& chunks) {
  std::size_t bytes = 0;
  for (const auto& chunk : chunks) bytes += chunk.size();
  return bytes;
}

// The reader, passing the whole text so far into a channel after every piece.
void BM_ReaderIntoChannel(benchmark::State& state, ApiFormat format) {
  // Built once, outside the timed loop, so only reading is measured.
  const auto chunks = recorded_stream(format);
  for (auto _ : state) {
    // Each iteration creates a fresh channel of capacity 64 and a fresh receiver thread. Thread
    // start and join are therefore part of the timed work.
    auto channel = std::make_shared<Channel<std::string>>(64);
    std::thread receiver([&] {
      while (auto text = channel->receive()) benchmark::DoNotOptimize(text->size());
    });
    auto reader = make_reply_stream_reader(format, channel);
    for (const auto& chunk : chunks) reader->feed(chunk);
    reader->finish();
    // The reader is finished before the channel is closed, so everything it sends is queued first.
    // Closing lets the receiver's loop end, and joining keeps all of this iteration's work inside
    // its timing.
    channel->close();
    receiver.join();
    benchmark::DoNotOptimize(reader->reply().text().size());
  }
  state.SetItemsProcessed(state.iterations() * kPieces);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(total_bytes(chunks)));
}

// The reader alone: parsing and collecting, no channel.
void BM_ReaderAlone(benchmark::State& state, ApiFormat format) {
  const auto chunks = recorded_stream(format);
  for (auto _ : state) {
    // The same parsing without a channel. Its difference from BM_ReaderIntoChannel is the cost of
    // passing text to another thread.
    auto reader = make_reply_stream_reader(format, nullptr);
    for (const auto& chunk : chunks) reader->feed(chunk);
    reader->finish();
    benchmark::DoNotOptimize(reader->reply().text().size());
  }
  state.SetItemsProcessed(state.iterations() * kPieces);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(total_bytes(chunks)));
}

// A plain read of the same bytes: every chunk appended to a body buffer.
void BM_PlainRead(benchmark::State& state, ApiFormat format) {
  const auto chunks = recorded_stream(format);
  // The buffer is reserved once, outside the loop, and clear() keeps its capacity. The appends
  // then never reallocate, so this measures copying alone.
  std::string body;
  body.reserve(total_bytes(chunks));
  for (auto _ : state) {
    body.clear();
    for (const auto& chunk : chunks) body.append(chunk);
    benchmark::DoNotOptimize(body.data());
  }
  state.SetItemsProcessed(state.iterations() * kPieces);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(total_bytes(chunks)));
}

// Registers three benchmarks per format, each labelled with the format name and reported in
// milliseconds.
#define TANDRI_FORMAT_BENCHMARKS(format)                                                       \
  BENCHMARK_CAPTURE(BM_ReaderIntoChannel, format, ApiFormat::format)                           \
      ->Unit(benchmark::kMillisecond);                                                         \
  BENCHMARK_CAPTURE(BM_ReaderAlone, format, ApiFormat::format)->Unit(benchmark::kMillisecond); \
  BENCHMARK_CAPTURE(BM_PlainRead, format, ApiFormat::format)->Unit(benchmark::kMillisecond)

TANDRI_FORMAT_BENCHMARKS(Anthropic);
TANDRI_FORMAT_BENCHMARKS(OpenAI);
TANDRI_FORMAT_BENCHMARKS(OpenAIResponses);
TANDRI_FORMAT_BENCHMARKS(Google);

}  // namespace
}  // namespace tandri

// Supplies main(), which parses the benchmark flags and runs every registered benchmark.
BENCHMARK_MAIN();
