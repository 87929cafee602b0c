/*
 * Implements the Engine client. send, send_json and stream all pass through exchange. exchange
 * runs exchange_once and, when the Engine refuses the API version with a 400 that names a lower
 * one, keeps that version in api_version_ and repeats the request once. exchange_once sends the
 * HTTP request over the unix socket and hands the pieces of a successful body to the caller. It
 * gathers an error reply whole into an EngineError, and transport_error turns connection failures
 * into readable causes. json_int64 and engine_path_part are helpers for the tools.
 */
#include "tools/docker/engine_client.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <limits>

#include <fmt/format.h>

#include "platform/text.h"

namespace tandri::docker {
namespace {

// The Engine's error replies are {"message": "..."}; anything else is shown as it came.
std::string engine_message(const std::string& body) {
  // A body that is not JSON, or is JSON without a string "message", is returned unchanged, so an
  // empty or plain-text error reply still yields its text.
  auto parsed = parse_json(body);
  if (parsed) {
    if (const std::string* message = json_string_member(*parsed, "message")) return *message;
  }
  return body;
}

// True only for digits, one dot, then digits: "1.41" passes, while "1.", ".41", "141" and "1.4.1"
// fail, since the second dot is not a digit.
bool is_api_version(std::string_view text) {
  const auto dot = text.find('.');
  if (dot == 0 || dot == std::string_view::npos || dot + 1 == text.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i != dot && !std::isdigit(static_cast<unsigned char>(text[i]))) return false;
  }
  return true;
}

// The highest version an Engine names when it refuses ours: "client version 1.47 is too
// new. Maximum supported API version is 1.41".
std::optional<std::string> supported_version(const EngineError& error, std::string_view ours) {
  // Only a 400 whose message starts with the refusal of our own version counts; any other failure
  // yields nothing and is left to the caller.
  if (error.kind != EngineError::Kind::Status || error.status != 400) return std::nullopt;
  if (!starts_with(error.message, fmt::format("client version {} is too new", ours))) {
    return std::nullopt;
  }
  constexpr std::string_view kMaximum = "Maximum supported API version is ";
  const auto at = error.message.find(kMaximum);
  if (at == std::string::npos) return std::nullopt;
  const std::string_view named =
      trim_ascii_white_space(std::string_view(error.message).substr(at + kMaximum.size()));
  // A named version equal to ours would bring the same refusal again, so it yields nothing and no
  // retry follows.
  if (!is_api_version(named) || named == ours) return std::nullopt;
  return std::string(named);
}

}  // namespace

std::string EngineError::display() const {
  switch (kind) {
    case Kind::Status:
      return fmt::format("Docker responded with status code {}: {}", status, message);
    case Kind::Json:
      return fmt::format("Failed to deserialize JSON: {}", message);
    case Kind::Timeout:
      return "Timeout error";
    case Kind::Stream:
      return "Docker stream error";
    case Kind::Builder:
      return fmt::format("Unable to parse URL: {}", message);
    case Kind::Transport:
    case Kind::Cancelled:
      return message;
  }
  // Reached only with a kind outside the listed enumerators.
  return message;
}

EngineClient::EngineClient(std::string socket_path, EngineLimits limits)
    : socket_path_(std::move(socket_path)), limits_(limits) {}

Result<std::string, EngineError> EngineClient::send(const EngineRequest& request) {
  std::string body;
  auto status = exchange(request, [&body](std::string_view piece) {
    body.append(piece);
    return true;
  });
  if (!status) return Err(std::move(status).error());
  return body;
}

Result<json, EngineError> EngineClient::send_json(const EngineRequest& request) {
  auto body = send(request);
  if (!body) return Err(std::move(body).error());
  auto parsed = parse_json(*body);
  if (!parsed) return Err(EngineError::json(std::move(parsed).error()));
  return std::move(*parsed);
}

Status<EngineError> EngineClient::stream(const EngineRequest& request,
                                         const std::function<bool(std::string_view)>& on_piece) {
  return exchange(request, on_piece);
}

Status<EngineError> EngineClient::exchange(const EngineRequest& request,
                                           const std::function<bool(std::string_view)>& on_piece) {
  // Error replies never reach on_piece, because exchange_once gathers them apart, so repeating the
  // request does not feed the caller twice. The new version stays in api_version_ for later
  // requests, even if the retry fails too.
  auto status = exchange_once(request, on_piece);
  if (status) return status;
  if (auto version = supported_version(status.error(), api_version_)) {
    api_version_ = std::move(*version);
    return exchange_once(request, on_piece);
  }
  return status;
}

Status<EngineError> EngineClient::exchange_once(
    const EngineRequest& request, const std::function<bool(std::string_view)>& on_piece) {
  http::Request out;
  out.method = request.method;
  out.url = fmt::format("http://localhost/v{}{}", api_version_, request.path);
  if (!request.query.empty()) out.url += "?" + http::form_urlencoded(request.query);
  // The content type comes first, then the request's own headers in their order.
  out.headers.emplace_back("Content-Type", "application/json");
  out.headers.insert(out.headers.end(), request.headers.begin(), request.headers.end());
  out.body = request.body;
  // Without head_limited, no head time-out is set here and the caller's own deadline governs the
  // wait.
  if (request.head_limited) out.head_timeout = limits_.head_timeout;
  out.unix_socket = socket_path_;
  out.cancelled = request.cancelled;

  std::string error_body;
  // The callback sees the head with each piece. The pieces of an error reply go to error_body and
  // keep the read going, so engine_message gets the whole text.
  auto head = http_.stream(out, [&](const http::ResponseHead& head, std::string_view piece) {
    if (!head.success()) {
      error_body.append(piece);
      return true;
    }
    return on_piece(piece);
  });
  if (!head) return Err(transport_error(head.error()));
  if (!head->success()) {
    return Err(EngineError{EngineError::Kind::Status, engine_message(error_body), head->status});
  }
  return Unit{};
}

EngineError EngineClient::transport_error(const http::HttpError& error) const {
  using Kind = http::HttpError::Kind;
  switch (error.kind) {
    case Kind::Builder:
      return {EngineError::Kind::Builder, error.detail};
    case Kind::Cancelled:
      return {EngineError::Kind::Cancelled, "request cancelled"};
    case Kind::Send:
    case Kind::Body:
      break;
  }
  // Checked only for Send and Body failures, ahead of the socket checks.
  if (error.timed_out()) return {EngineError::Kind::Timeout, {}};
  std::string cause = error.detail;
  if (error.kind == Kind::Body) {
    cause = fmt::format("the reply broke off ({})", error.detail);
  } else if (struct stat info{}; ::stat(socket_path_.c_str(), &info) != 0 && errno == ENOENT) {
    cause = "no socket there; is the Docker daemon running?";
  } else if (::access(socket_path_.c_str(), R_OK | W_OK) != 0 && errno == EACCES) {
    cause = "permission denied; the user may need to join the docker group";
  }
  return {EngineError::Kind::Transport,
          fmt::format("Docker Engine connection error ({}): {}", socket_path_, cause)};
}

std::optional<std::int64_t> json_int64(const json& value) {
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    // An unsigned value above INT64_MAX, such as 2^63, gives nothing rather than wrapping.
    // Floating-point numbers and non-numbers give nothing too.
    if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return {};
    return static_cast<std::int64_t>(number);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return {};
}

std::string engine_path_part(std::string_view text) {
  std::string out;
  std::size_t segment_start = 0;
  // Runs at each "/" and at the end of the text. A segment that is exactly "." or ".." becomes
  // "%2E" or "%2E%2E", so "a/../b" gives "a/%2E%2E/b", while "..." and "a.b" stay as they are.
  const auto encode_segment_dots = [&] {
    const std::size_t dots = out.size() - segment_start;
    if ((dots == 1 || dots == 2) &&
        out.find_first_not_of('.', segment_start) == std::string::npos) {
      out.resize(segment_start);
      for (std::size_t i = 0; i < dots; ++i) out += "%2E";
    }
  };
  for (unsigned char c : text) {
    if (c == '/') {
      encode_segment_dots();
      out += '/';
      segment_start = out.size();
    } else if (std::isalnum(c) ||
               std::string_view("-._~:@").find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      // Uppercase hex of the byte: a space becomes "%20" and "?" becomes "%3F".
      out += fmt::format("%{:02X}", c);
    }
  }
  encode_segment_dots();
  return out;
}

}  // namespace tandri::docker
