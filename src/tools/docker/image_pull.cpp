#include <chrono>
#include <functional>
#include <optional>

#include <fmt/format.h>

#include "platform/json_util.h"
#include "tools/docker/docker_tools.h"

namespace tandri::docker {
namespace {

// Splits a stream of JSON objects written one after another (line ends between them or not)
// into the text of each, however the stream is cut into pieces.
class JsonItemSplitter {
 public:
  // Hands each completed item to `on_item`; false once `on_item` has asked to stop.
  bool feed(std::string_view bytes, const std::function<bool(std::string_view)>& on_item) {
    for (const char c : bytes) {
      if (depth_ == 0 && item_.empty()) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
        if (c != '{' && c != '[') {
          // Not an object: handed on as it is, for the reader to refuse.
          if (!on_item(std::string_view(&c, 1))) return false;
          continue;
        }
      }
      item_ += c;
      if (in_string_) {
        if (escaped_) {
          escaped_ = false;
        } else if (c == '\\') {
          escaped_ = true;
        } else if (c == '"') {
          in_string_ = false;
        }
      } else if (c == '"') {
        in_string_ = true;
      } else if (c == '{' || c == '[') {
        ++depth_;
      } else if ((c == '}' || c == ']') && --depth_ == 0) {
        const bool go_on = on_item(item_);
        item_.clear();
        if (!go_on) return false;
      }
    }
    return true;
  }

  // True when the stream stopped inside an item.
  bool cut_short() const { return !item_.empty(); }

 private:
  std::string item_;
  int depth_ = 0;
  bool in_string_ = false;
  bool escaped_ = false;
};

// Whether an image reference names its tag ("node:20") or digest ("x@sha256:…"). A colon
// before the last slash belongs to a registry host ("localhost:5000/app").
bool names_tag_or_digest(std::string_view image) {
  if (image.find('@') != std::string_view::npos) return true;
  const auto slash = image.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? image : image.substr(slash + 1);
  return last.find(':') != std::string_view::npos;
}

// Pulls the image, reading the progress stream to its end. The first item that carries an
// "error" fails the pull.
Status<EngineError> pull_image(EngineClient& engine, const std::string& image,
                               std::function<bool()> cancelled) {
  EngineRequest request;
  request.method = "POST";
  request.path = "/images/create";
  // Without a tag the Engine would pull every tag of the repository.
  request.query = {{"fromImage", image},
                   {"fromSrc", ""},
                   {"repo", ""},
                   {"tag", names_tag_or_digest(image) ? "" : "latest"},
                   {"platform", ""}};
  request.headers = {{"X-Registry-Auth", ""}};
  request.cancelled = std::move(cancelled);
  // The pull's deadline covers the wait for the head too.
  request.head_limited = false;

  JsonItemSplitter splitter;
  std::optional<EngineError> failure;
  const auto on_item = [&failure](std::string_view text) {
    auto item = parse_json(text);
    if (!item) {
      failure = EngineError::json(std::move(item).error());
      return false;
    }
    if (const json* error = json_member(*item, "error"); error != nullptr && !error->is_null()) {
      failure = EngineError::stream();
      return false;
    }
    return true;
  };
  auto streamed =
      engine.stream(request, [&](std::string_view piece) { return splitter.feed(piece, on_item); });
  if (failure) return Err(std::move(*failure));
  if (!streamed) return streamed;
  if (splitter.cut_short()) return Err(EngineError::json("EOF while parsing an object"));
  return Unit{};
}

}  // namespace

Status<std::string> ensure_image(EngineClient& engine, const std::string& image) {
  EngineRequest inspect;
  inspect.path = fmt::format("/images/{}/json", engine_path_part(image));
  // Any failure of the inspect, not only a 404, counts as absent.
  if (engine.send(inspect)) return Unit{};

  const auto deadline = std::chrono::steady_clock::now() + engine.limits().pull_deadline;
  auto pulled = pull_image(engine, image,
                           [deadline] { return std::chrono::steady_clock::now() >= deadline; });
  if (pulled) return Unit{};
  if (pulled.error().kind == EngineError::Kind::Cancelled) {
    return Err(fmt::format(
        "Timeout pulling image '{}'. Please run 'docker pull {}' manually first.", image, image));
  }
  return Err(fmt::format("Failed to pull image: {}", pulled.error().display()));
}

}  // namespace tandri::docker
