#include <chrono>

#include "llm_client/llm_client.h"
#include "platform/text.h"

namespace tandri {
namespace {

constexpr std::chrono::seconds kProbeLimit{5};

std::string without_all(std::string text, std::string_view part) {
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at)) {
    text.erase(at, part.size());
  }
  return text;
}

// A GET with no key and no body; yes when a success status comes back in time. The body is
// not read: a reply whose head says success counts even when its body then stalls.
bool probe(const http::HttpClient& client, std::string url) {
  http::Request request;
  request.url = std::move(url);
  request.timeout = kProbeLimit;
  const auto head =
      client.stream(request, [](const http::ResponseHead&, std::string_view) { return false; });
  if (head) return head->success();
  const int status = head.error().status;
  return status >= 200 && status <= 299;
}

}  // namespace

bool LlmClient::check_local_service() const {
  const std::string base(trim_trailing_slashes(base_url_));
  const bool versioned = base.size() >= 3 && base.compare(base.size() - 3, 3, "/v1") == 0;
  if (probe(*client_, base + (versioned ? "/models" : "/v1/models"))) return true;
  return probe(*client_, without_all(base, "/v1") + "/api/tags");
}

}  // namespace tandri
