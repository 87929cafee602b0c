#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace tandri::testing {

// One request as the peer received it.
struct RecordedRequest {
  std::string method;
  std::string path;    // without the query
  std::string target;  // path and query as sent
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first value of a header (names compared without regard to case).
  std::optional<std::string> header(std::string_view name) const;
};

// What the peer answers to one request.
struct PeerReply {
  int status = 200;
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
  // The body. One piece is sent with a length; several are sent chunked, one write each.
  std::vector<std::string> pieces;
  std::chrono::milliseconds head_delay{0};   // before the reply starts
  std::chrono::milliseconds piece_delay{0};  // before each piece after the first
  bool cut_off = false;                      // break the connection after the last piece, mid-body
  // Bytes of 'x' written right after the first piece, in writes of 64 KiB: a long body the
  // peer never holds whole. The reply is then chunked.
  std::size_t filler = 0;

  static PeerReply json(int status, std::string body);
  static PeerReply text(int status, std::string body, std::string content_type = "text/plain");
  // A server-sent-event stream ("text/event-stream") written in the given pieces.
  static PeerReply stream(std::vector<std::string> pieces);
};

// A loopback HTTP server for tests: answers each request from a queue of replies per path,
// else from a handler, else with 404, and records every request. Starts on a free port (or
// on a unix socket) in the constructor and stops in the destructor.
class HttpPeer {
 public:
  HttpPeer();
  // Listens on a unix socket at `socket_path` instead of a TCP port.
  explicit HttpPeer(const std::filesystem::path& socket_path);
  ~HttpPeer();
  HttpPeer(const HttpPeer&) = delete;
  HttpPeer& operator=(const HttpPeer&) = delete;

  // "http://127.0.0.1:<port>" (for a unix socket: "http://localhost").
  std::string url() const;
  int port() const { return port_; }

  // Queues a reply for requests to `path` (without query); served first in, first out.
  void enqueue(const std::string& path, PeerReply reply);
  // Answers requests that find no queued reply.
  void set_handler(std::function<PeerReply(const RecordedRequest&)> handler);

  std::vector<RecordedRequest> requests() const;
  // The last request received; fails the calling test when there is none.
  RecordedRequest last_request() const;
  // How many replies the client stopped reading before their end (a write to it failed).
  std::size_t unfinished_replies() const { return unfinished_->load(); }

 private:
  void start();
  PeerReply answer(const RecordedRequest& request);

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  bool unix_socket_ = false;

  mutable std::mutex mutex_;
  std::map<std::string, std::deque<PeerReply>> queues_;
  std::function<PeerReply(const RecordedRequest&)> handler_;
  std::vector<RecordedRequest> requests_;
  std::shared_ptr<std::atomic<std::size_t>> unfinished_ =
      std::make_shared<std::atomic<std::size_t>>(0);
};

// A loopback TCP socket bound to a free port, which `port` receives; `listening` also
// listens on it. The caller closes it.
int bound_socket(bool listening, int& port);

// A TCP port that accepts connections (the kernel's backlog) but never answers.
class SilentListener {
 public:
  SilentListener();
  ~SilentListener();
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;

  std::string url() const;

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A loopback port with nothing listening on it.
std::string closed_port_url();

}  // namespace tandri::testing
