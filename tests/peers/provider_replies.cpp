/*
 * Builds canned reply bodies in the wire formats of four model APIs: Anthropic Messages, OpenAI
 * Chat Completions, OpenAI Responses and Google Gemini. The *_turn functions render a whole
 * server-sent-event stream for one Turn: its text pieces, one event or chunk each, then an
 * optional tool call whose JSON input is streamed in two halves except for Google. The *_stream
 * functions are the same with no call. The *_whole functions return one non-streamed JSON body,
 * and split_every cuts any body into fixed-size pieces. Ids, models and token counts are fixed.
 */
#include "peers/provider_replies.h"

#include <nlohmann/json.hpp>

namespace tandri::testing::replies {
namespace {

using nlohmann::json;

// Concatenates the pieces in order; the Responses stream uses it for the finished text.
std::string joined(const std::vector<std::string>& pieces) {
  std::string text;
  for (const auto& piece : pieces) text += piece;
  return text;
}

// Wraps one delta in a single choice at index 0; finish_reason is JSON null on every chunk but the
// closing one, which passes a string.
std::string openai_chunk(const json& delta, const json& finish_reason) {
  return json{{"id", "chatcmpl-B9MBs8CjcvOU2jLn4n570S5qMJKcT"},
              {"object", "chat.completion.chunk"},
              {"created", 1741569952},
              {"model", "gpt-4o-2024-08-06"},
              {"system_fingerprint", "fp_eb9dce56a8"},
              {"choices", json::array({{{"index", 0},
                                        {"delta", delta},
                                        {"logprobs", nullptr},
                                        {"finish_reason", finish_reason}}})}}
      .dump();
}

// The arguments' JSON text in two halves, as providers stream them.
std::pair<std::string, std::string> halves(const json& input) {
  // Splits at size/2, so the second half gets any odd byte: {"a":1} (7 characters) becomes {"a and
  // ":1}.
  const std::string text = input.dump();
  return {text.substr(0, text.size() / 2), text.substr(text.size() / 2)};
}

json responses_message(std::string_view text) {
  return {
      {"id", "msg_67ccd3acc8d48190a77525dc6de64b4104becb25c2b1af8f"},
      {"type", "message"},
      {"status", "completed"},
      {"role", "assistant"},
      {"content",
       json::array({{{"type", "output_text"}, {"annotations", json::array()}, {"text", text}}})}};
}

// A reasoning item always sits at output index 0, which is why the stream's message events use
// output_index 1. The message is added only for a completed response or non-empty text, so the
// in-progress snapshots carry the reasoning item alone.
json responses_object(std::string_view status, std::string_view text) {
  json output = json::array();
  // Reasoning models put a reasoning item before the message.
  output.push_back({{"id", "rs_67ccd3a9da748190baa7f1570bc6cc4f"},
                    {"type", "reasoning"},
                    {"summary", json::array()}});
  if (!text.empty() || status == "completed") output.push_back(responses_message(text));
  return {{"id", "resp_67ccd3a9d0c48190bb0ebc7c8ab5e0de"},
          {"object", "response"},
          {"created_at", 1741476777},
          {"status", status},
          {"model", "gpt-5-mini-2025-08-07"},
          {"output", output},
          {"usage", {{"input_tokens", 9}, {"output_tokens", 12}, {"total_tokens", 21}}}};
}

}  // namespace

// With an event name, ("x", "ping") gives "event: ping\ndata: x\n\n"; with none, only the data
// line and the blank line, as the OpenAI chunks use.
std::string sse_event(std::string_view data, std::string_view event) {
  std::string out;
  if (!event.empty()) out += "event: " + std::string(event) + "\n";
  out += "data: " + std::string(data) + "\n\n";
  return out;
}

// The text block at index 0 is opened and closed even when there are no pieces, so a tool call
// always goes into block 1. Its input starts as an empty object and arrives as two
// input_json_delta fragments. The stop reason is tool_use when a call is present, else end_turn.
std::string anthropic_turn(const Turn& turn) {
  std::string out;
  out += sse_event(
      R"({"type":"message_start","message":{"id":"msg_01XFDUDYJgAACzvnptvVoYEL","type":"message","role":"assistant","content":[],"model":"claude-sonnet-4-20250514","stop_reason":null,"stop_sequence":null,"usage":{"input_tokens":25,"output_tokens":1}}})",
      "message_start");
  out += sse_event(
      R"({"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}})",
      "content_block_start");
  out += sse_event(R"({"type": "ping"})", "ping");
  for (const auto& piece : turn.pieces) {
    out += sse_event(json{{"type", "content_block_delta"},
                          {"index", 0},
                          {"delta", {{"type", "text_delta"}, {"text", piece}}}}
                         .dump(),
                     "content_block_delta");
  }
  out += sse_event(R"({"type":"content_block_stop","index":0})", "content_block_stop");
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
  const std::string stop_reason = turn.call ? "tool_use" : "end_turn";
  out += sse_event(R"({"type":"message_delta","delta":{"stop_reason":")" + stop_reason +
                       R"(","stop_sequence":null},"usage":{"output_tokens":15}})",
                   "message_delta");
  out += sse_event(R"({"type":"message_stop"})", "message_stop");
  return out;
}

std::string anthropic_stream(const std::vector<std::string>& pieces) {
  return anthropic_turn({pieces, std::nullopt});
}

// No event names are sent, only data lines; the role chunk comes first, then one content chunk per
// piece.
std::string openai_turn(const Turn& turn) {
  std::string out;
  // The first chunk names the role with an empty content.
  out += sse_event(
      openai_chunk({{"role", "assistant"}, {"content", ""}, {"refusal", nullptr}}, nullptr));
  for (const auto& piece : turn.pieces) {
    out += sse_event(openai_chunk({{"content", piece}}, nullptr));
  }
  // The call's first chunk carries its id, name and empty arguments; the two following fragments
  // name the call only by index 0 and carry argument text.
  if (turn.call) {
    out += sse_event(openai_chunk(
        {{"tool_calls",
          json::array({{{"index", 0},
                        {"id", turn.call->id},
                        {"type", "function"},
                        {"function", {{"name", turn.call->name}, {"arguments", ""}}}}})}},
        nullptr));
    const auto [first, second] = halves(turn.call->input);
    for (const auto& part : {first, second}) {
      out += sse_event(openai_chunk(
          {{"tool_calls", json::array({{{"index", 0}, {"function", {{"arguments", part}}}}})}},
          nullptr));
    }
  }
  // A chunk with an empty delta carries the finish reason, tool_calls or stop, before the
  // usage-only chunk and the [DONE] terminator.
  out += sse_event(openai_chunk(json::object(), turn.call ? "tool_calls" : "stop"));
  // With stream_options.include_usage the last chunk has no choices at all.
  out += sse_event(
      R"({"id":"chatcmpl-B9MBs8CjcvOU2jLn4n570S5qMJKcT","object":"chat.completion.chunk","created":1741569952,"model":"gpt-4o-2024-08-06","choices":[],"usage":{"prompt_tokens":9,"completion_tokens":12,"total_tokens":21}})");
  out += sse_event("[DONE]");
  return out;
}

std::string openai_stream(const std::vector<std::string>& pieces) {
  return openai_turn({pieces, std::nullopt});
}

std::string responses_stream(const std::vector<std::string>& pieces, std::string completed_text) {
  if (completed_text.empty()) completed_text = joined(pieces);
  int sequence = 0;
  const auto event = [&sequence](json data) {
    data["sequence_number"] = sequence++;
    // The SSE event name is the data's own type field.
    const std::string type = data["type"];
    return sse_event(data.dump(), type);
  };
  std::string out;
  out += event({{"type", "response.created"}, {"response", responses_object("in_progress", "")}});
  out +=
      event({{"type", "response.in_progress"}, {"response", responses_object("in_progress", "")}});
  out += event({{"type", "response.output_item.added"},
                {"output_index", 1},
                {"item",
                 {{"id", "msg_67ccd3acc8d48190a77525dc6de64b4104becb25c2b1af8f"},
                  {"type", "message"},
                  {"status", "in_progress"},
                  {"role", "assistant"},
                  {"content", json::array()}}}});
  out += event({{"type", "response.content_part.added"},
                {"item_id", "msg_67ccd3acc8d48190a77525dc6de64b4104becb25c2b1af8f"},
                {"output_index", 1},
                {"content_index", 0},
                {"part", {{"type", "output_text"}, {"annotations", json::array()}, {"text", ""}}}});
  for (const auto& piece : pieces) {
    out += event({{"type", "response.output_text.delta"},
                  {"item_id", "msg_67ccd3acc8d48190a77525dc6de64b4104becb25c2b1af8f"},
                  {"output_index", 1},
                  {"content_index", 0},
                  {"delta", piece}});
  }
  out += event({{"type", "response.output_text.done"},
                {"item_id", "msg_67ccd3acc8d48190a77525dc6de64b4104becb25c2b1af8f"},
                {"output_index", 1},
                {"content_index", 0},
                {"text", joined(pieces)}});
  out += event({{"type", "response.completed"},
                {"response", responses_object("completed", completed_text)}});
  return out;
}

// Every piece becomes its own chunk with the full candidate shape. finishReason STOP marks only
// the final chunk: the last text piece when there is no call, else the call chunk. The call
// arrives whole, args unsplit, with a thoughtSignature built from the call id. No pieces and no
// call yield an empty body.
std::string google_turn(const Turn& turn) {
  const auto event = [](const json& parts, bool last) {
    json candidate = {{"content", {{"parts", parts}, {"role", "model"}}}, {"index", 0}};
    if (last) candidate["finishReason"] = "STOP";
    const json chunk = {{"candidates", json::array({candidate})},
                        {"usageMetadata", {{"promptTokenCount", 2}, {"totalTokenCount", 2}}},
                        {"modelVersion", "gemini-2.0-flash"}};
    // Google ends its event lines with CRLF.
    return "data: " + chunk.dump() + "\r\n\r\n";
  };
  std::string out;
  for (std::size_t i = 0; i < turn.pieces.size(); ++i) {
    // With two pieces and no call, i = 1 is last; with a call, no text chunk is.
    const bool last = !turn.call && i + 1 == turn.pieces.size();
    out += event(json::array({{{"text", turn.pieces[i]}}}), last);
  }
  if (turn.call) {
    out += event(
        json::array({{{"functionCall", {{"name", turn.call->name}, {"args", turn.call->input}}},
                      {"thoughtSignature", "sig-" + turn.call->id}}}),
        true);
  }
  return out;
}

std::string google_stream(const std::vector<std::string>& pieces) {
  return google_turn({pieces, std::nullopt});
}

// One text block with stop_reason end_turn, the non-streamed counterpart of anthropic_stream.
std::string anthropic_whole(std::string_view text) {
  return json{{"id", "msg_01XFDUDYJgAACzvnptvVoYEL"},
              {"type", "message"},
              {"role", "assistant"},
              {"model", "claude-sonnet-4-20250514"},
              {"content", json::array({{{"type", "text"}, {"text", text}}})},
              {"stop_reason", "end_turn"},
              {"stop_sequence", nullptr},
              {"usage", {{"input_tokens", 10}, {"output_tokens", 3}}}}
      .dump();
}

std::string openai_whole(std::string_view text) {
  return json{{"id", "chatcmpl-B9MHDbslfkBeAs8l4bebGdFOJ6PeG"},
              {"object", "chat.completion"},
              {"created", 1741570283},
              {"model", "gpt-4o-2024-08-06"},
              {"choices", json::array({{{"index", 0},
                                        {"message",
                                         {{"role", "assistant"},
                                          {"content", text},
                                          {"refusal", nullptr},
                                          {"annotations", json::array()}}},
                                        {"logprobs", nullptr},
                                        {"finish_reason", "stop"}}})},
              {"usage", {{"prompt_tokens", 9}, {"completion_tokens", 3}, {"total_tokens", 12}}},
              {"system_fingerprint", "fp_fc9f1d7035"}}
      .dump();
}

// Reuses the stream's final snapshot shape, so the whole body also starts with the reasoning item.
std::string responses_whole(std::string_view text) {
  return responses_object("completed", text).dump();
}

std::string google_whole(std::string_view text) {
  return json{
      {"candidates",
       json::array({{{"content", {{"parts", json::array({{{"text", text}}})}, {"role", "model"}}},
                     {"finishReason", "STOP"},
                     {"avgLogprobs", -0.05}}})},
      {"usageMetadata",
       {{"promptTokenCount", 2}, {"candidatesTokenCount", 3}, {"totalTokenCount", 5}}},
      {"modelVersion", "gemini-2.0-flash"},
      {"responseId", "mJvfZ4CqMKLJ1dkP3qW5oQg"}}
      .dump();
}

// Cuts every size bytes, the last piece holding the remainder: ten bytes in pieces of 4 give 4, 4
// and 2, and an empty body gives no pieces.
std::vector<std::string> split_every(std::string_view body, std::size_t size) {
  std::vector<std::string> pieces;
  for (std::size_t at = 0; at < body.size(); at += size) {
    pieces.emplace_back(body.substr(at, size));
  }
  return pieces;
}

}  // namespace tandri::testing::replies
