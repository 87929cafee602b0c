#pragma once

#include <string>

#include "llm_client/llm_error.h"
#include "llm_client/reply_stream.h"
#include "platform/http.h"
#include "platform/result.h"

namespace tandri {

// Sends a model request whose reply streams, and reads the reply with `reader`.
// - the request cannot be sent: Http;
// - a status outside 200 to 299: Api with the body as text (empty when it cannot be read);
//   the reader sees nothing;
// - the body breaks off: Http ("error decoding response body"); text passed on stays passed on;
// - the provider reports an error inside the stream: Api with the provider's payload.
// Returns the whole reply text.
Result<std::string, LlmError> send_streamed(const http::HttpClient& client,
                                            const http::Request& request,
                                            ReplyStreamReader& reader);

// Sends a model request and returns the raw body of a reply with a success status. The
// same errors as send_streamed, but nothing is read as it arrives.
Result<std::string, LlmError> send_for_body(const http::HttpClient& client,
                                            const http::Request& request);

}  // namespace tandri
