#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "peers/http_peer.h"
#include "support/temp_dir.h"

namespace tandri::testing {

// One frame of the Engine's multiplexed log stream: stream 1 is stdout, 2 stderr.
std::string log_frame(int stream, std::string_view payload);
// The 8-byte header of a frame whose `size` bytes of payload follow.
std::string log_header(int stream, std::uint32_t size);

// A Docker-Engine-API-compatible peer on a unix socket in a temporary folder, for exact
// requests and framing. Replies are queued per request path below the version prefix
// ("/containers/json"); a path with nothing queued gets the Engine's 404. Every request is
// recorded as it was sent. It speaks API versions up to `max_version`; a request for a newer
// one gets the Engine's 400 "client version … is too new".
class FakeEngine {
 public:
  explicit FakeEngine(std::string max_version = "1.47");

  const std::string& socket_path() const { return socket_path_; }
  std::string docker_host() const { return "unix://" + socket_path_; }

  void enqueue(const std::string& path, PeerReply reply);

  std::vector<RecordedRequest> requests() const { return peer_.requests(); }
  // Each request as "METHOD target", e.g. "GET /v1.47/containers/json?all=false&…".
  std::vector<std::string> request_lines() const;

  // Replies in the Engine's own forms.
  static PeerReply error(int status, std::string message);  // {"message": …}
  static PeerReply no_content();                            // 204, as start and removal answer
  // The wait's reply for a container whose command ended with `code`.
  static PeerReply exited(long long code);
  // A streamed body, one write per piece (log streams, pull progress, a wait's reply).
  static PeerReply streamed(std::vector<std::string> pieces,
                            std::string content_type = "application/json");

  // A container's log stream in the frames given, one write each.
  static PeerReply logs(std::vector<std::string> frames);
  // A log stream of one stdout frame of `size` bytes of 'x', written as it goes, never held
  // whole.
  static PeerReply long_logs(std::uint32_t size);

  // Queues what a docker_run of a present image needs once its container has been
  // created as `id`: the inspect, create, start, the followed `logs`, the `wait` reply, the
  // logs read again (`reread`, else the same as `logs`) and the removal.
  void serve_run(const std::string& image, const std::string& id, PeerReply logs, PeerReply wait,
                 std::optional<PeerReply> reread = std::nullopt);

 private:
  PeerReply answer(const RecordedRequest& request);

  TempDir dir_;
  std::string socket_path_;
  std::string max_version_;
  mutable std::mutex mutex_;
  std::map<std::string, std::deque<PeerReply>> queues_;
  HttpPeer peer_;  // last: it serves from the members above and stops first
};

}  // namespace tandri::testing
