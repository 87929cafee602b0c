#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/app_state.h"
#include "event_hub.h"
#include "platform/result.h"

namespace httplib {
class Server;
}

namespace tandri::testhost {

struct HostOptions {
  int port = 0;                             // 0: the system picks a free one
  std::filesystem::path web_root;           // the built page, served at "/"
  std::vector<std::string> dialog_folders;  // what the page's folder dialog answers
};

// An HTTP server on 127.0.0.1 that lets a plain browser or a script drive the real core:
// the built page with an injected shell global at "/", the commands at POST /invoke and the
// window events as server-sent events at GET /events. Both endpoints need the run's token.
class TestHost {
 public:
  TestHost(std::shared_ptr<AppState> state, HostOptions options);
  ~TestHost();
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  // Binds the listening socket; answers the port.
  Result<int, std::string> bind();
  // Serves until stop(); call after bind().
  void run();
  // bind() and run() on a thread of the host's own.
  Result<int, std::string> start();
  void stop();

  const std::string& token() const { return token_; }
  const std::shared_ptr<EventHub>& events() const { return events_; }

 private:
  void add_routes();

  std::shared_ptr<AppState> state_;
  HostOptions options_;
  std::string token_;
  std::shared_ptr<EventHub> events_ = std::make_shared<EventHub>();
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
};

// A fresh random token (32 hex digits).
std::string new_token();

// The page's index.html with the host's script put in front of the page's own scripts.
std::string inject_host_script(const std::string& index_html);

}  // namespace tandri::testhost
