/*
 * Builds model POST requests and runs them through the HTTP client. Transport failures, error
 * statuses and provider errors reported inside a stream all become LlmError values. send_streamed
 * reads the reply through a reply stream reader, while send_for_body keeps the raw body.
 */
#include "llm_client/model_http.h"

#include "platform/utf8.h"

namespace tandri {
namespace {

// The error of a request whose transfer failed: a failed status stays an Api error, with
// the empty text, even when its body could not be read.
LlmError transfer_error(http::HttpError error) {
  // Status 0 means no reply head arrived, so it stays Http; status 503 with a broken body becomes
  // Api(""), while status 200 with a broken body stays Http.
  if (error.status != 0 && (error.status < 200 || error.status > 299)) return LlmError::api("");
  return LlmError::from_http(std::move(error));
}

}  // namespace

http::Request model_post(std::string url, http::Headers headers, std::string json_body) {
  http::Request request;
  request.method = "POST";
  request.url = std::move(url);
  request.headers = std::move(headers);
  http::set_json_body(request, std::move(json_body));
  request.idle_timeout = kModelIdleLimit;
  return request;
}

Result<std::string, LlmError> send_streamed(const http::HttpClient& client,
                                            const http::Request& request,
                                            ReplyStreamReader& reader) {
  std::string error_body;
  const auto head =
      client.stream(request, [&](const http::ResponseHead& head, std::string_view piece) {
        // The body of an error status is collected whole (true keeps reading) and never reaches
        // the reader; on success the reader's return value decides whether reading continues.
        if (!head.success()) {
          error_body.append(piece);
          return true;
        }
        return reader.feed(piece);
      });
  if (!head) return Err(transfer_error(head.error()));
  if (!head->success()) return Err(LlmError::api(decode_text(error_body, head->charset())));
  // finish is skipped once an error has been seen; it may report one itself, so provider_error is
  // checked again before completeness.
  if (!reader.provider_error()) reader.finish();
  if (const auto& failure = reader.provider_error()) return Err(LlmError::api(*failure));
  if (!reader.complete()) return Err(LlmError::cut_short());
  return reader.reply().take();
}

Result<std::string, LlmError> send_for_body(const http::HttpClient& client,
                                            const http::Request& request) {
  auto response = client.send(request);
  if (!response) return Err(transfer_error(response.error()));
  if (!response->head.success()) return Err(LlmError::api(response->text()));
  return std::move(response->body);
}

}  // namespace tandri
