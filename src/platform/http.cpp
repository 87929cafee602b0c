/*
 * Runs HTTP requests on pooled libcurl easy handles, blocking until each ends. stream checks the
 * URL and headers, takes a handle, sets its options and runs the transfer with a Transfer on its
 * stack that curl's header, body and progress callbacks update. The header callback builds the
 * final reply head, the body callback forwards pieces, and the progress callback enforces the head
 * deadline, cancellation and the silence limit. Afterwards the handle returns to the pool and the
 * Transfer flags choose the HttpError kind. send is stream with a callback that gathers the whole
 * body.
 */
#include "platform/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <mutex>

#include <fmt/format.h>

#include "platform/text.h"
#include "platform/utf8.h"

namespace tandri::http {
namespace {

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlList = std::unique_ptr<curl_slist, SlistDeleter>;

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// curl_global_init must run before any easy handle exists and is not thread-safe, so every client
// shares one call through call_once.
void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A length mismatch fails before any byte is compared; letters are folded one byte at a time with
// tolower.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// RFC 9110 token characters.
bool valid_header_name(std::string_view name) {
  if (name.empty()) return false;
  // Limiting the name to token characters keeps spaces and colons out, so the "Name: value" line
  // built later splits where intended.
  return std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return std::isalnum(c) ||
           std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
  });
}

// Visible characters, spaces, tabs and bytes from 0x80 up; no other control characters.
bool valid_header_value(std::string_view value) {
  // CR and LF are among the refused controls, so a value cannot split into a second header line;
  // an empty value passes.
  return std::all_of(value.begin(), value.end(),
                     [](unsigned char c) { return c == '\t' || (c >= 0x20 && c != 0x7f); });
}

HttpError builder_error(std::string detail) {
  return {HttpError::Kind::Builder, "builder error", std::move(detail), 0};
}

// Parses the URL as curl will; returns its normalized form or the reason it does not parse.
Result<std::string, HttpError> normalize_url(const std::string& url) {
  std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
  if (CURLUcode rc = curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0); rc != CURLUE_OK) {
    return Err(HttpError{HttpError::Kind::Builder,
                         fmt::format("builder error for url ({}): {}", url, curl_url_strerror(rc)),
                         curl_url_strerror(rc), 0});
  }
  // When the scheme cannot be read it stays empty, and the check below refuses the URL.
  char* scheme = nullptr;
  std::string scheme_text;
  if (curl_url_get(handle.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK) {
    scheme_text = scheme;
    curl_free(scheme);
  }
  // Matches the protocol list stream sets on the handle.
  if (scheme_text != "http" && scheme_text != "https") {
    return Err(HttpError{HttpError::Kind::Builder,
                         fmt::format("builder error for url ({}): URL scheme is not allowed", url),
                         "unsupported scheme", 0});
  }
  char* full = nullptr;
  std::string normalized = url;
  if (curl_url_get(handle.get(), CURLUPART_URL, &full, 0) == CURLUE_OK) {
    normalized = full;
    curl_free(full);
  }
  return normalized;
}

using Clock = std::chrono::steady_clock;

// State of one transfer, shared with curl's callbacks.
struct Transfer {
  // Both point at objects owned by stream's caller and are used only while curl_easy_perform runs.
  const BodyCallback* on_body = nullptr;
  const std::function<bool()>* cancelled = nullptr;
  std::optional<std::chrono::steady_clock::time_point> head_deadline;
  bool head_timed_out = false;
  ResponseHead head;  // complete once head_done
  bool head_done = false;
  bool stopped_by_reader = false;
  bool cancelled_by_caller = false;
  // Kept apart from head so an informational block is dropped without reaching the body callback.
  ResponseHead pending;  // the header block being received
  // The silence limit, when set: the last moment a byte went either way.
  std::optional<Clock::duration> idle_limit;
  Clock::time_point last_activity = Clock::now();
  curl_off_t uploaded = 0;
  bool went_idle = false;
};

int parse_status(std::string_view status_line) {
  // "HTTP/1.1 200 OK", "HTTP/2 404"
  const auto space = status_line.find(' ');
  if (space == std::string_view::npos) return 0;
  int status = 0;
  // Digits are read up to the first non-digit: "HTTP/2 404" gives 404; a line with no space gives
  // 0.
  for (std::size_t i = space + 1; i < status_line.size() && std::isdigit(status_line[i]); ++i) {
    status = status * 10 + (status_line[i] - '0');
  }
  return status;
}

size_t on_header_line(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  // Header bytes count as activity for the silence limit.
  transfer.last_activity = Clock::now();
  if (transfer.head_done) return line.size();  // trailers
  if (line.rfind("HTTP/", 0) == 0) {
    // Each status line starts a fresh block, discarding the headers of an earlier informational
    // one.
    transfer.pending = ResponseHead{parse_status(line), {}};
  } else if (trim_ascii_white_space(line).empty()) {
    // End of a header block; an informational (1xx) block is followed by another.
    if (transfer.pending.status >= 200) {
      transfer.head = std::move(transfer.pending);
      transfer.head_done = true;
    }
  } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
    transfer.pending.headers.emplace_back(
        std::string(trim_ascii_white_space(line.substr(0, colon))),
        std::string(trim_ascii_white_space(line.substr(colon + 1))));
  }
  // curl treats any returned count other than the line's length as an error, so every line is
  // acknowledged in full.
  return line.size();
}

size_t on_body_piece(char* data, size_t size, size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::string_view piece(data, size * count);
  transfer.last_activity = Clock::now();
  // The head passed on is whatever on_header_line completed before this piece.
  if (!(*transfer.on_body)(transfer.head, piece)) {
    transfer.stopped_by_reader = true;
    return 0;  // makes curl stop with a write error
  }
  return piece.size();
}

// Called by curl about once a second while a transfer waits, and as data moves.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded) {
  auto& transfer = *static_cast<Transfer*>(user);
  // The head deadline is checked first, so a request both late and cancelled reports the time-out.
  if (transfer.head_deadline && !transfer.head_done &&
      std::chrono::steady_clock::now() >= *transfer.head_deadline) {
    transfer.head_timed_out = true;
    return 1;
  }
  if (transfer.cancelled != nullptr && (*transfer.cancelled)()) {
    transfer.cancelled_by_caller = true;
    return 1;
  }
  // Downloaded bytes refresh last_activity in the header and body callbacks; here only the upload
  // count is watched.
  if (!transfer.idle_limit) return 0;
  const auto now = Clock::now();
  if (uploaded != transfer.uploaded) {
    transfer.uploaded = uploaded;
    transfer.last_activity = now;
  } else if (now - transfer.last_activity >= *transfer.idle_limit) {
    transfer.went_idle = true;
    return 1;
  }
  return 0;
}

// Adds "Name: value" lines; an empty value needs curl's "Name;" form to be sent at all.
Result<CurlList, HttpError> header_list(const Headers& headers) {
  CurlList list;
  const auto append = [&list](const std::string& line) {
    // curl_slist_append returns the list head, or null with the old list intact, so ownership
    // moves only on success.
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (grown == nullptr) return false;
    (void)list.release();
    list.reset(grown);
    return true;
  };
  bool has_expect = false;
  for (const auto& [name, value] : headers) {
    if (!valid_header_name(name)) return Err(builder_error("invalid header name"));
    if (!valid_header_value(value)) return Err(builder_error("invalid header value"));
    // A caller's own Expect header, in any case, takes the place of the empty one added below.
    if (equals_ignoring_case(name, "expect")) has_expect = true;
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    if (!append(line)) return Err(builder_error("out of memory"));
  }
  // curl would otherwise wait for "100 Continue" before sending a large body.
  if (!has_expect && !append("Expect:")) return Err(builder_error("out of memory"));
  return list;
}

std::string form_encode(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    // Encodes one byte at a time, so a two-byte UTF-8 letter becomes two %XX triplets; "a b:c"
    // gives "a+b%3Ac".
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '*') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

}  // namespace

std::optional<std::string_view> find_header(const Headers& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    // The first match wins; later headers of the same name are never seen.
    if (equals_ignoring_case(key, name)) return std::string_view(value);
  }
  return std::nullopt;
}

void set_json_body(Request& request, std::string text) {
  // An existing Content-Type, matched without case, is kept as it is.
  if (!find_header(request.headers, "Content-Type")) {
    request.headers.emplace_back("Content-Type", "application/json");
  }
  request.body = std::move(text);
}

std::string form_urlencoded(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string out;
  for (const auto& [name, value] : fields) {
    // Pairs are joined with '&' in order; an empty list gives an empty string.
    if (!out.empty()) out += '&';
    out += form_encode(name) + "=" + form_encode(value);
  }
  return out;
}

void set_form_body(Request& request,
                   const std::vector<std::pair<std::string, std::string>>& fields) {
  if (!find_header(request.headers, "Content-Type")) {
    request.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
  }
  request.body = form_urlencoded(fields);
}

bool HttpError::timed_out() const {
  // Holds because stream puts curl's time-out text into detail for curl's own timeout, the head
  // deadline and a silence alike.
  return detail == curl_easy_strerror(CURLE_OPERATION_TIMEDOUT);
}

std::string ResponseHead::charset() const {
  const auto type = find_header(headers, "Content-Type");
  if (!type) return {};
  // The first segment is the media type and is skipped: text/html; q=1; charset="ISO-8859-1" gives
  // ISO-8859-1.
  std::string_view rest = *type;
  while (true) {
    const auto semicolon = rest.find(';');
    if (semicolon == std::string_view::npos) return {};
    rest.remove_prefix(semicolon + 1);
    std::string_view parameter = trim_ascii_white_space(rest.substr(0, rest.find(';')));
    const auto equals = parameter.find('=');
    if (equals == std::string_view::npos) continue;
    if (!equals_ignoring_case(trim_ascii_white_space(parameter.substr(0, equals)), "charset"))
      continue;
    std::string_view value = trim_ascii_white_space(parameter.substr(equals + 1));
    // Only a matching pair of surrounding quotes is removed.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    return std::string(value);
  }
}

std::string Response::text() const {
  return decode_text(body, head.charset());
}

// Idle easy handles keep their connections open, so the next request on this client can
// reuse one. Each handle serves one request at a time.
struct HttpClient::Pool {
  std::mutex mutex;
  std::vector<CurlHandle> idle;

  // Reuses the most recently released handle; the lock is dropped before curl_easy_init runs.
  CurlHandle acquire() {
    {
      std::lock_guard lock(mutex);
      if (!idle.empty()) {
        CurlHandle handle = std::move(idle.back());
        idle.pop_back();
        return handle;
      }
    }
    return CurlHandle(curl_easy_init());
  }

  void release(CurlHandle handle) {
    // Reset clears the last request's options, including callback data that points into a finished
    // Transfer, before another request can take the handle.
    curl_easy_reset(handle.get());
    std::lock_guard lock(mutex);
    // At most four idle handles are kept; any other is destroyed as the argument goes out of
    // scope, closing its connections.
    if (idle.size() < 4) idle.push_back(std::move(handle));
  }
};

HttpClient::HttpClient() : pool_(std::make_unique<Pool>()) {
  init_curl_once();
}

HttpClient::~HttpClient() = default;

Result<Response, HttpError> HttpClient::send(const Request& request) const {
  std::string body;
  // Always returns true, so the body is read to its end unless an error stops it.
  const BodyCallback collect = [&body](const ResponseHead&, std::string_view piece) {
    body.append(piece);
    return true;
  };
  auto head = stream(request, collect);
  if (!head) return Err(std::move(head).error());
  return Response{std::move(*head), std::move(body)};
}

Result<ResponseHead, HttpError> HttpClient::stream(const Request& request,
                                                   const BodyCallback& on_body) const {
  auto url = normalize_url(request.url);
  if (!url) return Err(std::move(url).error());
  auto headers = header_list(request.headers);
  if (!headers) return Err(std::move(headers).error());

  CurlHandle handle = pool_->acquire();
  // curl_easy_init returns null when it cannot make a handle.
  if (!handle) return Err(builder_error("could not create a transfer"));
  CURL* curl = handle.get();

  Transfer transfer;
  transfer.on_body = &on_body;
  curl_easy_setopt(curl, CURLOPT_URL, url->c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // Keeps curl from using signals for time-outs, which several threads running transfers require.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
  // Keeps a proxy's CONNECT reply out of on_header_line, where its 200 block would be taken as the
  // reply head.
  curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers->get());
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header_line);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body_piece);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
  if (request.method == "GET") {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  } else if (request.method == "HEAD") {
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
  } else if (request.method == "POST") {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
  } else {
    // Other methods, such as PUT or DELETE, are sent as written, with any body set below.
    curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  if (request.body) {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body->size()));
    // curl reads the body from the request's own buffer, which outlives the blocking perform call.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body->data());
  } else if (request.method == "POST") {
    // A POST without a body sends zero bytes explicitly instead of leaving curl to find a body
    // elsewhere.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "");
  }
  if (request.timeout) {
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout->count()));
  }
  if (!request.unix_socket.empty()) {
    curl_easy_setopt(curl, CURLOPT_UNIX_SOCKET_PATH, request.unix_socket.c_str());
  }
  if (request.head_timeout) {
    // Counted from before connecting, so name resolution and connection setup fall inside the
    // deadline.
    transfer.head_deadline = std::chrono::steady_clock::now() + *request.head_timeout;
  }
  if (request.cancelled) transfer.cancelled = &request.cancelled;
  if (request.idle_timeout) transfer.idle_limit = *request.idle_timeout;
  // The progress callback is installed only when something needs polling.
  if (request.cancelled || request.head_timeout || request.idle_timeout) {
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
  }
  // Restarted so the silence limit counts from the start of the transfer.
  transfer.last_activity = Clock::now();

  const CURLcode rc = curl_easy_perform(curl);
  // A transfer can succeed without on_header_line closing a final block; the status then comes
  // from curl and the headers from the block in progress.
  if (rc == CURLE_OK && !transfer.head_done) {
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    transfer.head = ResponseHead{static_cast<int>(status), std::move(transfer.pending.headers)};
    transfer.head_done = true;
  }
  // Every path after perform returns the handle to the pool.
  pool_->release(std::move(handle));

  // A stop by the body callback ends curl with a write error but counts as success, returning the
  // head as received.
  if (rc == CURLE_OK || transfer.stopped_by_reader) return std::move(transfer.head);
  // Set only before any head arrived, so this is a Send error with status 0.
  if (transfer.head_timed_out) {
    return Err(HttpError{HttpError::Kind::Send,
                         fmt::format("error sending request for url ({})", *url),
                         curl_easy_strerror(CURLE_OPERATION_TIMEDOUT), 0});
  }
  // A silence is a time-out: before the head the request was not answered, after it the body
  // did not come.
  const std::string reason = curl_easy_strerror(transfer.went_idle ? CURLE_OPERATION_TIMEDOUT : rc);
  if (transfer.cancelled_by_caller) {
    return Err(
        HttpError{HttpError::Kind::Cancelled, "request cancelled", reason, transfer.head.status});
  }
  // With the head in hand, the failure belongs to the body, a silence after the head included.
  if (transfer.head_done) {
    return Err(HttpError{HttpError::Kind::Body, "error decoding response body", reason,
                         transfer.head.status});
  }
  return Err(HttpError{HttpError::Kind::Send,
                       fmt::format("error sending request for url ({})", *url), reason, 0});
}

}  // namespace tandri::http
