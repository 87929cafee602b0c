/*
 * Fakes a versioned container-engine HTTP API on the socket file engine.sock in its own directory.
 * Tests queue replies per path beforehand. answer strips the "/vX.Y" prefix, refuses versions
 * newer than the configured maximum, and hands out the next queued reply for that path once.
 * serve_run queues everything one container run asks for, in order. Log replies are framed with an
 * 8-byte header: a stream byte, three zero bytes and a big-endian 32-bit payload size.
 */
#include "peers/fake_engine.h"

#include <cstdint>
#include <cstdio>
#include <utility>

#include <nlohmann/json.hpp>

namespace tandri::testing {
namespace {

// "1.41" as (1, 41); (0, 0) for anything else.
std::pair<int, int> version_number(const std::string& text) {
  // The pairs compare as numbers, so "1.47" is newer than "1.9" (minor 47 > 9). Text that does not
  // parse becomes (0, 0), which is never newer than anything.
  int major = 0;
  int minor = 0;
  if (std::sscanf(text.c_str(), "%d.%d", &major, &minor) != 2) return {0, 0};
  return {major, minor};
}

}  // namespace

std::string log_frame(int stream, std::string_view payload) {
  return log_header(stream, static_cast<std::uint32_t>(payload.size())).append(payload);
}

std::string log_header(int stream, std::uint32_t size) {
  std::string header(8, '\0');
  header[0] = static_cast<char>(stream);
  // Bytes 1 to 3 stay zero, and bytes 4 to 7 hold the size, highest byte first. For example, size
  // 300 gives 0x00 0x00 0x01 0x2C.
  for (int i = 0; i < 4; ++i) header[4 + i] = static_cast<char>((size >> (8 * (3 - i))) & 0xFF);
  return header;
}

FakeEngine::FakeEngine(std::string max_version)
    : socket_path_((dir_ / "engine.sock").string()),
      max_version_(std::move(max_version)),
      peer_(dir_ / "engine.sock") {
  // Every request the peer records is answered from the queues.
  peer_.set_handler([this](const RecordedRequest& request) { return answer(request); });
}

void FakeEngine::enqueue(const std::string& path, PeerReply reply) {
  // answer takes the same lock, so the handler never sees a queue half changed.
  std::lock_guard lock(mutex_);
  queues_[path].push_back(std::move(reply));
}

std::vector<std::string> FakeEngine::request_lines() const {
  std::vector<std::string> lines;
  // Gives method and target for each recorded request, in the order they arrived.
  for (const auto& request : peer_.requests())
    lines.push_back(request.method + " " + request.target);
  return lines;
}

PeerReply FakeEngine::error(int status, std::string message) {
  return PeerReply::json(status, nlohmann::json{{"message", std::move(message)}}.dump());
}

PeerReply FakeEngine::no_content() {
  return PeerReply::text(204, "");
}

PeerReply FakeEngine::streamed(std::vector<std::string> pieces, std::string content_type) {
  PeerReply reply;
  reply.content_type = std::move(content_type);
  reply.pieces = std::move(pieces);
  if (reply.pieces.size() < 2) reply.pieces.emplace_back();  // chunked, like a stream
  return reply;
}

PeerReply FakeEngine::exited(long long code) {
  // The body a wait request answers with, carrying the container's exit code.
  return PeerReply::json(200, R"({"Error":null,"StatusCode":)" + std::to_string(code) + "}");
}

PeerReply FakeEngine::logs(std::vector<std::string> frames) {
  return streamed(std::move(frames), "application/vnd.docker.multiplexed-stream");
}

PeerReply FakeEngine::long_logs(std::uint32_t size) {
  // The header announces size bytes, and filler carries the same count.
  PeerReply reply = logs({log_header(1, size)});
  reply.filler = size;
  return reply;
}

void FakeEngine::serve_run(const std::string& image, const std::string& id, PeerReply logs,
                           PeerReply wait, std::optional<PeerReply> reread) {
  // /logs is queued twice. If no reread is given, the second read repeats the first: it was copied
  // at the first enqueue and moved only at the second.
  const std::string container = "/containers/" + id;
  enqueue("/images/" + image + "/json", PeerReply::json(200, R"({"Id":"sha256:feed"})"));
  enqueue("/containers/create", PeerReply::json(201, R"({"Id":")" + id + R"(","Warnings":[]})"));
  enqueue(container + "/start", no_content());
  enqueue(container + "/logs", logs);
  enqueue(container + "/wait", std::move(wait));
  enqueue(container + "/logs", reread ? std::move(*reread) : std::move(logs));
  enqueue(container, no_content());
}

PeerReply FakeEngine::answer(const RecordedRequest& request) {
  // "/v1.47/containers/json" -> version "1.47", path "/containers/json"
  const auto slash = request.path.find('/', 1);
  // A path without a leading "/v" or without a second slash gets 404.
  if (request.path.rfind("/v", 0) != 0 || slash == std::string::npos) {
    return error(404, "page not found");
  }
  const std::string version = request.path.substr(2, slash - 2);
  const std::string path = request.path.substr(slash);
  // A version that is too new is refused before the lock, so no queued reply is used up.
  if (version_number(version) > version_number(max_version_)) {
    return error(400, "client version " + version +
                          " is too new. Maximum supported API version is " + max_version_);
  }
  std::lock_guard lock(mutex_);
  auto queue = queues_.find(path);
  // Each queued reply is served once; an empty or missing queue gives 404.
  if (queue == queues_.end() || queue->second.empty()) return error(404, "page not found");
  PeerReply reply = std::move(queue->second.front());
  queue->second.pop_front();
  return reply;
}

}  // namespace tandri::testing
