// tandri-test-host: serves the page and the real core to a plain browser or a script.
//   tandri-test-host --port N [--web-root DIR] [--dialog-folder PATH]...
// Prints "LISTENING <port> <token>" once it accepts connections; ends on SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>

#include "app/run.h"
#include "test_host.h"

namespace {

[[noreturn]] void usage(std::string_view problem) {
  std::cerr << "tandri-test-host: " << problem << "\n"
            << "usage: tandri-test-host --port N [--web-root DIR] [--dialog-folder PATH]...\n";
  std::exit(2);
}

tandri::testhost::HostOptions parse_options(int argc, char** argv) {
  tandri::testhost::HostOptions options;
  options.web_root = TANDRI_DEFAULT_WEB_ROOT;
  bool have_port = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (i + 1 >= argc) usage(std::string(arg) + " needs a value");
    std::string value = argv[++i];
    if (arg == "--port") {
      char* end = nullptr;
      long port = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || port < 0 || port > 65535) usage("bad port " + value);
      options.port = static_cast<int>(port);
      have_port = true;
    } else if (arg == "--web-root") {
      options.web_root = value;
    } else if (arg == "--dialog-folder") {
      options.dialog_folders.push_back(value);
    } else {
      usage("unknown option " + std::string(arg));
    }
  }
  if (!have_port) usage("--port is required");
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  auto options = parse_options(argc, argv);

  // Signals are taken by one thread with sigwait; every other thread inherits the mask.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  auto state = tandri::build_app_state();
  if (!state) tandri::fatal_stop(state.error());

  tandri::testhost::TestHost host(std::move(*state), std::move(options));
  auto port = host.bind();
  if (!port) {
    std::cerr << "tandri-test-host: " << port.error() << "\n";
    return 1;
  }

  std::thread([&host, stop_signals] {
    int signal = 0;
    sigwait(&stop_signals, &signal);
    host.stop();
  }).detach();

  // The listening socket exists from bind() on, so connections made after this line queue.
  std::cout << "LISTENING " << *port << " " << host.token() << std::endl;
  host.run();
  return 0;
}
