/*
 * Builds streamed reply bodies in three wire formats from one Turn for a scripted test peer: its
 * text pieces in order, then an optional tool call. Each format ends the stream its own way and
 * reports a tool-call stop when a call is present. The two event-stream formats send the call
 * input as JSON text split into two halves, so the client must join the fragments. google() sends
 * the input whole as an object.
 */
#include "support/provider_turns.h"

#include "peers/provider_replies.h"

namespace tandri::testing::turns {
namespace {

using nlohmann::json;
using replies::sse_event;

// The arguments' JSON text in two halves, as providers stream them.
std::pair<std::string, std::string> halves(const json& input) {
  // For an input of {} the halves are "{" and "}"; with an odd length, the second half gets the
  // extra byte.
  const std::string text = input.dump();
  return {text.substr(0, text.size() / 2), text.substr(text.size() / 2)};
}

}  // namespace

std::string anthropic(const Turn& turn) {
  // The opening events carry fixed ids and token counts. The text block at index 0 is opened and
  // closed even when there are no pieces.
  std::string out = sse_event(
      R"({"type":"message_start","message":{"id":"msg_1","type":"message","role":"assistant","content":[],"model":"claude-sonnet-4-20250514","stop_reason":null,"usage":{"input_tokens":9,"output_tokens":1}}})",
      "message_start");
  out += sse_event(
      R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})",
      "content_block_start");
  // A ping arrives between content events, so the client must pass over event types it does not
  // use.
  out += sse_event(R"({"type": "ping"})", "ping");
  // Each text piece becomes its own text delta on block 0.
  for (const auto& piece : turn.pieces) {
    out += sse_event(json{{"type", "content_block_delta"},
                          {"index", 0},
                          {"delta", {{"type", "text_delta"}, {"text", piece}}}}
                         .dump(),
                     "content_block_delta");
  }
  out += sse_event(R"({"type":"content_block_stop","index":0})", "content_block_stop");
  // The tool call uses block 1: it starts with an empty input object, then two partial-JSON deltas
  // fill it.
  if (turn.call) {
    out += sse_event(json{{"type", "content_block_start"},
                          {"index", 1},
                          {"content_block",
                           {{"type", "tool_use"},
                            {"id", turn.call->id},
                            {"name", turn.call->name},
                            {"input", json::object()}}}}
                         .dump(),
                     "content_block_start");
    const auto [first, second] = halves(turn.call->input);
    for (const auto& part : {first, second}) {
      out += sse_event(json{{"type", "content_block_delta"},
                            {"index", 1},
                            {"delta", {{"type", "input_json_delta"}, {"partial_json", part}}}}
                           .dump(),
                       "content_block_delta");
    }
    out += sse_event(R"({"type":"content_block_stop","index":1})", "content_block_stop");
  }
  // The stop reason is tool_use when a call was sent and end_turn otherwise.
  out += sse_event(json{{"type", "message_delta"},
                        {"delta", {{"stop_reason", turn.call ? "tool_use" : "end_turn"}}}}
                       .dump(),
                   "message_delta");
  out += sse_event(R"({"type":"message_stop"})", "message_stop");
  return out;
}

std::string openai(const Turn& turn) {
  // Each chunk has one choice at index 0; its finish reason stays null until the final chunk.
  auto chunk = [](const json& delta, const json& finish) {
    return sse_event(json{
        {"id", "chatcmpl-1"},
        {"object", "chat.completion.chunk"},
        {"choices", json::array({{{"index", 0}, {"delta", delta}, {"finish_reason", finish}}})}}
                         .dump());
  };
  // The first chunk only sets the assistant role, with empty content.
  std::string out = chunk({{"role", "assistant"}, {"content", ""}}, nullptr);
  for (const auto& piece : turn.pieces) out += chunk({{"content", piece}}, nullptr);
  if (turn.call) {
    // The call's id, type and name arrive in one chunk with empty arguments; later chunks at the
    // same index add only argument text.
    out += chunk({{"tool_calls",
                   json::array({{{"index", 0},
                                 {"id", turn.call->id},
                                 {"type", "function"},
                                 {"function", {{"name", turn.call->name}, {"arguments", ""}}}}})}},
                 nullptr);
    const auto [first, second] = halves(turn.call->input);
    for (const auto& part : {first, second}) {
      out += chunk(
          {{"tool_calls", json::array({{{"index", 0}, {"function", {{"arguments", part}}}}})}},
          nullptr);
    }
  }
  // An empty delta carries the finish reason, and the [DONE] line ends the stream.
  out += chunk(json::object(), turn.call ? "tool_calls" : "stop");
  out += "data: [DONE]\n\n";
  return out;
}

std::string google(const Turn& turn) {
  // Each event is one data line followed by a blank line, both ending in CRLF; only the final
  // event carries finishReason STOP.
  auto event = [](const json& parts, bool last) {
    json candidate = {{"content", {{"parts", parts}, {"role", "model"}}}, {"index", 0}};
    if (last) candidate["finishReason"] = "STOP";
    return "data: " + json{{"candidates", json::array({candidate})}}.dump() + "\r\n\r\n";
  };
  std::string out;
  // Each text piece is its own event. The last piece is final only when no call follows, and with
  // no pieces and no call the body is empty.
  for (std::size_t i = 0; i < turn.pieces.size(); ++i) {
    out +=
        event(json::array({{{"text", turn.pieces[i]}}}), !turn.call && i + 1 == turn.pieces.size());
  }
  if (turn.call) {
    // The call goes out whole in args, next to a thought signature built from the call's id, since
    // this format carries no call id.
    out += event(
        json::array({{{"functionCall", {{"name", turn.call->name}, {"args", turn.call->input}}},
                      {"thoughtSignature", "sig-" + turn.call->id}}}),
        true);
  }
  return out;
}

}  // namespace tandri::testing::turns
