/*
 * Starts the Node-based MCP test peer as a child process with posix_spawnp and reads the port it
 * reports on stdout through a pipe. The child is ended with SIGTERM, or SIGKILL if it lingers.
 * url() and requests() rely on the port the constructor parsed from the ready line. stop() resets
 * the process id, so the destructor after an explicit stop does nothing. requests() asks the
 * running peer over HTTP for its own log of requests.
 */
#include "peers/mcp_peer.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>
#include <httplib.h>

extern char** environ;

namespace tandri::testing {
namespace {

// Node starts slowly on a busy machine.
constexpr auto kStartLimit = std::chrono::seconds(60);

// Reads one byte at a time so nothing past the newline is consumed; end of file or an error
// returns whatever was read, which the caller's pattern then rejects.
std::string read_ready_line(int fd) {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + kStartLimit;
  char c = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    const ssize_t got = ::read(fd, &c, 1);
    if (got <= 0) break;
    if (c == '\n') return line;
    line += c;
  }
  return line;
}

}  // namespace

McpPeer::McpPeer() : McpPeer(Options{}) {}

McpPeer::McpPeer(Options options) {
  const std::filesystem::path dir = TANDRI_MCP_PEER_DIR;
  if (!std::filesystem::exists(dir / "node_modules" / "@modelcontextprotocol" / "sdk"))
    throw std::runtime_error("the MCP peer's packages are missing: run scripts/setup");

  std::vector<std::string> args = {"node", (dir / "server.mjs").string(), "--port",
                                   std::to_string(options.port)};
  if (options.json_replies) args.push_back("--json");
  if (options.require_token) args.push_back("--require-token");
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  int out[2];
  // The parent closes the write end so its read sees end of file once the child closes stdout.
  // O_CLOEXEC keeps the pipe's own descriptors out of node, while the dup2 onto stdout leaves that
  // copy open across exec.
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  const int rc = ::posix_spawnp(&pid_, "node", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (rc != 0) {
    ::close(out[0]);
    throw std::runtime_error("could not start node");
  }
  // The peer prints one line and nothing more; the pipe closes with it.
  const std::string line = read_ready_line(out[0]);
  ::close(out[0]);
  std::smatch match;
  static const std::regex ready(R"(^MCP peer listening on http://127\.0\.0\.1:(\d+)$)");
  // A constructor that throws runs no destructor, so the child is stopped here before throwing.
  if (!std::regex_match(line, match, ready)) {
    stop();
    throw std::runtime_error("the MCP peer did not start: " + line);
  }
  port_ = std::stoi(match[1]);
}

McpPeer::~McpPeer() {
  stop();
}

std::string McpPeer::url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

// After SIGTERM, polls every 20 ms for up to 10 seconds, then falls back to SIGKILL and a blocking
// wait.
void McpPeer::stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  int status = 0;
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  pid_ = -1;
}

std::vector<nlohmann::json> McpPeer::requests() const {
  httplib::Client client("127.0.0.1", port_);
  auto response = client.Get("/peer/requests");
  EXPECT_TRUE(response && response->status == 200) << "the MCP peer did not list its requests";
  if (!response) return {};
  return nlohmann::json::parse(response->body).get<std::vector<nlohmann::json>>();
}

}  // namespace tandri::testing
