#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "llm_client/providers.h"
#include "platform/growing_text.h"
#include "platform/json_util.h"
#include "platform/runtime.h"
#include "platform/sse.h"

namespace tandri {

// The caller's end of a streamed reply: after every piece of reply text it receives the
// whole text so far. The model call closes it when it returns, like a dropped sender.
using TextSender = std::shared_ptr<Channel<TextSoFar>>;

// Called with the whole reply text so far after every piece of it.
using ReplyTextSink = std::function<void(const TextSoFar& text_so_far)>;

// A sink that sends the text on to `sender`. A send waits for room; a closed receiver is
// ignored. No sender, no sending.
ReplyTextSink send_to(TextSender sender);

// The reply text collected so far and the sink it is passed on to. What the sink is handed
// shares the text as it grows, so passing on the whole text after every piece copies none
// of it.
class ReplyText {
 public:
  explicit ReplyText(ReplyTextSink sink);

  // Appends a piece (even an empty one) and passes the whole text on.
  void append(std::string_view piece);
  // Replaces the whole text and passes it on.
  void replace(std::string text);

  const std::string& text() const { return text_; }
  std::string take() { return std::move(text_); }

 private:
  void pass_on();

  ReplyTextSink sink_;
  std::string text_;
  std::shared_ptr<GrowingText> shared_;  // the same text, for the sink; none without one
};

// Reads the body of a streamed reply piece by piece as it arrives.
class ReplyStreamReader {
 public:
  explicit ReplyStreamReader(TextSender sender) : reply_(send_to(std::move(sender))) {}
  virtual ~ReplyStreamReader() = default;

  // One piece of the body. False once the provider reported an error inside the stream:
  // the reading stops there and provider_error() holds the provider's payload.
  virtual bool feed(std::string_view bytes) = 0;
  // The body has ended.
  virtual void finish() = 0;
  // Whether the reply reached the end its format marks; a body that ends before it was cut
  // short, however cleanly the connection closed.
  virtual bool complete() const = 0;

  ReplyText& reply() { return reply_; }
  const std::optional<std::string>& provider_error() const { return provider_error_; }

 protected:
  // Keeps the error a provider reported inside the stream; returns false, which stops the
  // reading.
  bool stop_on_provider_error(std::string_view payload) {
    provider_error_ = std::string(payload);
    return false;
  }

  ReplyText reply_;
  std::optional<std::string> provider_error_;
};

// A reader of server-sent events whose data are JSON objects. Data that do not parse and
// "[DONE]" are skipped; data of several lines that do not parse as one value are tried line
// by line (servers that leave out the blank line between events).
class SseJsonReplyReader : public ReplyStreamReader {
 public:
  using ReplyStreamReader::ReplyStreamReader;

  bool feed(std::string_view bytes) override;
  void finish() override;

 protected:
  // One parsed event; `payload` is its data as received. Returns false to stop reading
  // (after setting provider_error_).
  virtual bool on_event(const json& event, std::string_view payload) = 0;

  bool saw_done_ = false;  // a "[DONE]" data line arrived

 private:
  bool on_data(std::string_view data);

  SseReader sse_;
};

// Parses one event of a provider's stream. A lone surrogate escape ("\ud83d" without its
// partner, as a server writes when a piece ends inside a character) reads as U+FFFD, so the
// rest of the event is kept rather than the whole event lost.
Result<json, std::string> parse_provider_event(std::string_view payload);
// The same, but parts nested too deep are left out rather than the whole event lost.
Result<DepthLimitedJson, std::string> parse_provider_event_within_depth(std::string_view payload);

// A provider that fails after answering 200 reports the failure inside the stream: in the
// Chat Completions and Google formats, as a chunk with a non-null "error" member.
bool chunk_reports_error(const json& chunk);

// The reader of a plain-chat reply in `format` (every format but Minimax).
std::unique_ptr<ReplyStreamReader> make_reply_stream_reader(ApiFormat format, TextSender sender);

}  // namespace tandri
