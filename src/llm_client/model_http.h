#pragma once

#include <chrono>
#include <string>

#include "llm_client/llm_error.h"
#include "llm_client/reply_stream.h"
#include "platform/http.h"
#include "platform/result.h"

namespace tandri {

// Model calls have no overall time limit (a long reply may stream for many minutes), but a
// connection that brings no byte for this long is given up, as the providers' own client
// libraries do.
inline constexpr std::chrono::minutes kModelIdleLimit{10};

// A POST of a JSON body to a model provider, under the silence limit of model calls.
http::Request model_post(std::string url, http::Headers headers, std::string json_body);

// Sends a model request whose reply streams, and reads the reply with `reader`.
// - the request cannot be sent: Http;
// - a status outside 200 to 299: Api with the body as text (empty when it cannot be read);
//   the reader sees nothing;
// - the body breaks off: Http ("error decoding response body"); text passed on stays passed on;
// - the provider reports an error inside the stream: Api with the provider's payload;
// - the body ends before the reply does (the reader is not complete): Http, cut_short().
// Returns the whole reply text.
Result<std::string, LlmError> send_streamed(const http::HttpClient& client,
                                            const http::Request& request,
                                            ReplyStreamReader& reader);

// Sends a model request and returns the raw body of a reply with a success status. The
// same errors as send_streamed, but nothing is read as it arrives.
Result<std::string, LlmError> send_for_body(const http::HttpClient& client,
                                            const http::Request& request);

}  // namespace tandri
