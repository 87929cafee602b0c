#include "tools/docker/engine_endpoint.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include <fmt/format.h>

#include "platform/text.h"

namespace tandri::docker {
namespace {

constexpr std::string_view kUnixScheme = "unix://";
constexpr const char* kSystemSocket = "/var/run/docker.sock";

// stat follows links, so a link to a socket counts; a missing path or any other file type gives
// false.
bool is_socket(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

// $XDG_RUNTIME_DIR, else the folder systemd-logind makes for the user.
std::string runtime_dir() {
  const char* dir = std::getenv("XDG_RUNTIME_DIR");
  if (dir != nullptr && *dir != '\0') return dir;
  return fmt::format("/run/user/{}", ::getuid());
}

}  // namespace

Result<std::string, std::string> find_engine_socket() {
  if (const char* host = std::getenv("DOCKER_HOST");
      host != nullptr && starts_with(host, kUnixScheme)) {
    std::string path(std::string_view(host).substr(kUnixScheme.size()));
    if (path.empty()) return Err(fmt::format("Socket not found: {}", host));
    return path;
  }
  const std::string runtime = runtime_dir();
  const std::vector<std::string> candidates = {kSystemSocket, runtime + "/docker.sock",
                                               runtime + "/podman/podman.sock"};
  for (const auto& candidate : candidates) {
    if (is_socket(candidate)) return candidate;
  }
  // With no socket found, the system path is still returned, so the failure shows when a request
  // is sent.
  return std::string(kSystemSocket);
}

}  // namespace tandri::docker
