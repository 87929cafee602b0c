/*
 * Runs the test HTTP peers: an httplib server on a background thread that records and answers each
 * request, plus raw loopback sockets for silent or unreachable endpoints. Each incoming request is
 * copied into a RecordedRequest and passed to answer(), which logs it and picks a queued reply,
 * the handler's reply or a 404 under the mutex. write_reply then turns the chosen PeerReply into
 * an httplib response, sent whole with a length or through a chunked provider. The unfinished
 * counter is shared by pointer with every chunked provider.
 */
#include "peers/http_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include <gtest/gtest.h>
#include <httplib.h>

namespace tandri::testing {
namespace {

// Compares header names without regard to case; the cast to unsigned char keeps std::tolower
// defined for bytes above 127.
bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Writes one reply; a write the client no longer reads counts in `unfinished`.
void write_reply(const PeerReply& reply, httplib::Response& response,
                 std::shared_ptr<std::atomic<std::size_t>> unfinished) {
  response.status = reply.status;
  for (const auto& [name, value] : reply.headers) response.set_header(name, value);
  // A reply of at most one piece, with no cut and no filler, goes out whole with a Content-Length;
  // anything else is chunked. PeerReply::stream relies on this by adding an empty second piece,
  // which forces the chunked path while the write helper below sends nothing for it.
  if (reply.pieces.size() <= 1 && !reply.cut_off && reply.filler == 0) {
    response.set_content(reply.pieces.empty() ? std::string() : reply.pieces[0],
                         reply.content_type);
    return;
  }
  // The provider captures copies of the reply and of the counter pointer, so both stay valid after
  // write_reply has returned.
  response.set_chunked_content_provider(
      reply.content_type, [reply, unfinished](std::size_t, httplib::DataSink& sink) {
        // A failed write bumps the shared counter and makes the provider return false right away,
        // so each reply adds at most one.
        const auto write = [&](std::string_view piece) {
          if (piece.empty() || sink.write(piece.data(), piece.size())) return true;
          ++*unfinished;
          return false;
        };
        for (std::size_t i = 0; i < reply.pieces.size(); ++i) {
          if (i > 0 && reply.piece_delay.count() > 0) {
            std::this_thread::sleep_for(reply.piece_delay);
          }
          if (!write(reply.pieces[i])) return false;
          // Filler follows only the first piece, in 64 KiB writes: with filler 150000 the writes
          // are 65536, 65536 and 18928 bytes.
          if (i > 0) continue;
          const std::string filler(64 << 10, 'x');
          for (std::size_t left = reply.filler; left > 0;) {
            const std::size_t size = std::min(left, filler.size());
            if (!write(std::string_view(filler).substr(0, size))) return false;
            left -= size;
          }
        }
        if (reply.cut_off) return false;  // the connection closes without the last chunk
        sink.done();
        return true;
      });
}

}  // namespace

// Scans in received order, so a repeated header yields its first value.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (same_name(key, name)) return value;
  }
  return std::nullopt;
}

PeerReply PeerReply::json(int status, std::string body) {
  PeerReply reply;
  reply.status = status;
  reply.pieces = {std::move(body)};
  return reply;
}

PeerReply PeerReply::text(int status, std::string body, std::string content_type) {
  PeerReply reply;
  reply.status = status;
  reply.content_type = std::move(content_type);
  reply.pieces = {std::move(body)};
  return reply;
}

PeerReply PeerReply::stream(std::vector<std::string> pieces) {
  PeerReply reply;
  reply.content_type = "text/event-stream";
  reply.pieces = std::move(pieces);
  // Always chunked, like a real stream, even when it is one piece.
  if (reply.pieces.size() == 1) reply.pieces.emplace_back();
  return reply;
}

HttpPeer::HttpPeer() : server_(std::make_unique<httplib::Server>()) {
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("the test peer could not bind a port");
  start();
}

HttpPeer::HttpPeer(const std::filesystem::path& socket_path)
    : server_(std::make_unique<httplib::Server>()), unix_socket_(true) {
  server_->set_address_family(AF_UNIX);
  std::filesystem::remove(socket_path);
  if (!server_->bind_to_port(socket_path.string(), 80)) {
    throw std::runtime_error("the test peer could not bind its socket");
  }
  start();
}

void HttpPeer::start() {
  server_->set_tcp_nodelay(true);
  const auto serve = [this](const httplib::Request& request, httplib::Response& response) {
    // The query is kept only in target; answer() looks up queues by path alone.
    RecordedRequest recorded{request.method, request.path, request.target, {}, request.body};
    for (const auto& [name, value] : request.headers) {
      // httplib adds these itself; they were not sent.
      if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
          name == "LOCAL_PORT") {
        continue;
      }
      recorded.headers.emplace_back(name, value);
    }
    write_reply(answer(recorded), response, unfinished_);
  };
  // Every method goes to the same lambda, so queues and the handler see one sequence of requests
  // whatever the verb.
  server_->Get(".*", serve);
  server_->Post(".*", serve);
  server_->Put(".*", serve);
  server_->Delete(".*", serve);
  server_->Patch(".*", serve);
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() is a no-op until the accept loop runs, so wait for it.
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The accept loop must be stopped before the join, since listen_after_bind blocks the thread until
// then.
HttpPeer::~HttpPeer() {
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string HttpPeer::url() const {
  if (unix_socket_) return "http://localhost";
  return "http://127.0.0.1:" + std::to_string(port_);
}

void HttpPeer::enqueue(const std::string& path, PeerReply reply) {
  std::lock_guard lock(mutex_);
  queues_[path].push_back(std::move(reply));
}

void HttpPeer::set_handler(std::function<PeerReply(const RecordedRequest&)> handler) {
  std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

std::vector<RecordedRequest> HttpPeer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

RecordedRequest HttpPeer::last_request() const {
  std::lock_guard lock(mutex_);
  if (requests_.empty()) {
    ADD_FAILURE() << "the peer received no request";
    return {};
  }
  return requests_.back();
}

// Records and chooses under the lock but calls the handler after releasing it, so a handler may
// call enqueue or requests() without deadlocking on the non-recursive mutex. A queued reply always
// wins over the handler, and the 404 returns straight from inside the lock.
PeerReply HttpPeer::answer(const RecordedRequest& request) {
  std::function<PeerReply(const RecordedRequest&)> handler;
  PeerReply reply;
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    auto queue = queues_.find(request.path);
    if (queue != queues_.end() && !queue->second.empty()) {
      reply = std::move(queue->second.front());
      queue->second.pop_front();
      handler = nullptr;
    } else if (handler_) {
      handler = handler_;
    } else {
      return PeerReply::text(404, "no reply for " + request.path);
    }
  }
  if (handler) reply = handler(request);
  // The delay runs on the server thread before any header is written, so the client sees nothing
  // until it ends.
  if (reply.head_delay.count() > 0) std::this_thread::sleep_for(reply.head_delay);
  return reply;
}

// Port 0 lets the kernel pick a free port, which getsockname reads back into port; on a failed
// bind or listen the socket is closed before throwing.
int bound_socket(bool listening, int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      (listening && ::listen(fd, 16) != 0)) {
    ::close(fd);
    throw std::runtime_error("bind failed");
  }
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  return fd;
}

SilentListener::SilentListener() {
  fd_ = bound_socket(true, port_);
}

SilentListener::~SilentListener() {
  if (fd_ >= 0) ::close(fd_);
}

std::string SilentListener::url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

// The port was free when bound; closing the socket leaves nothing listening there.
std::string closed_port_url() {
  int port = 0;
  const int fd = bound_socket(false, port);
  ::close(fd);
  return "http://127.0.0.1:" + std::to_string(port);
}

}  // namespace tandri::testing
