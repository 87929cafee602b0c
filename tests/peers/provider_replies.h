#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

// Replies in each provider's documented wire format, with the quirks real servers show:
// keep-alive pings, role-only first chunks, empty deltas, usage-only last chunks, "[DONE]",
// CRLF line ends. Each stream carries the given text pieces in order.
namespace tandri::testing::replies {

// A tool call that ends a streamed reply; its arguments arrive in two halves where the
// format streams them.
struct ToolCall {
  std::string id;  // Google replies carry no id; there it names the thought signature
  std::string name;
  nlohmann::json input;
};

// One model turn: the reply text piece by piece, then maybe a tool call.
struct Turn {
  std::vector<std::string> pieces;
  std::optional<ToolCall> call;
};

std::string anthropic_turn(const Turn& turn);
std::string openai_turn(const Turn& turn);
std::string google_turn(const Turn& turn);  // lines end in CRLF

// Turns of text alone.
std::string anthropic_stream(const std::vector<std::string>& pieces);
std::string openai_stream(const std::vector<std::string>& pieces);
// Ends with "response.completed" whose output text is `completed_text` (the joined pieces
// when empty).
std::string responses_stream(const std::vector<std::string>& pieces,
                             std::string completed_text = {});
std::string google_stream(const std::vector<std::string>& pieces);

std::string anthropic_whole(std::string_view text);
std::string openai_whole(std::string_view text);
std::string responses_whole(std::string_view text);
std::string google_whole(std::string_view text);

// Error events that providers send inside a stream that began with status 200.
inline constexpr std::string_view kAnthropicStreamError =
    R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})";
inline constexpr std::string_view kOpenAIStreamError =
    R"({"error":{"message":"The server had an error while processing your request.","type":"server_error","param":null,"code":null}})";
inline constexpr std::string_view kResponsesFailed =
    R"({"type":"response.failed","sequence_number":3,"response":{"id":"resp_67c9fdcecf488190bdd9a0409de3a1ec","object":"response","status":"failed","error":{"code":"server_error","message":"The model failed to generate a response."},"output":[]}})";
inline constexpr std::string_view kGoogleStreamError =
    R"({"error":{"code":503,"message":"The model is overloaded. Please try again later.","status":"UNAVAILABLE"}})";

// Error bodies of failed statuses.
inline constexpr std::string_view kAnthropicAuthError =
    R"({"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key"},"request_id":"req_011CSHoEeqs5C35K2UUqR7Fy"})";
inline constexpr std::string_view kOpenAIAuthError =
    R"({"error":{"message":"Incorrect API key provided. You can find your API key at your account page.","type":"invalid_request_error","param":null,"code":"invalid_api_key"}})";
inline constexpr std::string_view kGoogleKeyError =
    R"({"error":{"code":400,"message":"API key not valid. Please pass a valid API key.","status":"INVALID_ARGUMENT"}})";

// `body` cut into pieces of `size` bytes (the last may be shorter).
std::vector<std::string> split_every(std::string_view body, std::size_t size);

// One SSE event: an optional "event:" line, one "data:" line, a blank line.
std::string sse_event(std::string_view data, std::string_view event = {});

}  // namespace tandri::testing::replies
