#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace tandri::testing {

// A real Docker daemon (Debian's dockerd) for the sandbox's tests, run as root inside a
// network and mount namespace of its own, so that its bridge, its iptables rules and its
// /run live only there. Everything it writes goes to one temporary folder: data root, exec
// root, pid file, socket, config and key file, and a private /run bind-mounted from there.
// Its only image is imported from the busybox-static binary, tagged also as the sandbox's
// default image, so that runs need no registry.
class EngineHarness {
 public:
  // Starts the daemon and imports the image; on any failure the harness is unavailable and
  // says why.
  EngineHarness();
  // Stops the daemon it started (by process id), removes its cgroups and its folder.
  ~EngineHarness();
  EngineHarness(const EngineHarness&) = delete;
  EngineHarness& operator=(const EngineHarness&) = delete;

  bool available() const { return !unavailable_reason_; }
  const std::string& unavailable_reason() const { return *unavailable_reason_; }

  const std::string& socket_path() const { return socket_path_; }
  std::string docker_host() const { return "unix://" + socket_path_; }
  // A folder of its own under the harness's folder for a test's files.
  std::filesystem::path scratch_dir(const std::string& name) const;

  static constexpr const char* kImage = "tandri-busybox:latest";

 private:
  std::optional<std::string> start();
  std::optional<std::string> wait_until_ready();
  std::optional<std::string> import_image();
  void stop();
  std::string log_tail() const;

  std::filesystem::path dir_;
  std::string socket_path_;
  std::string cgroup_parent_;
  pid_t pid_ = -1;
  std::optional<std::string> unavailable_reason_;
};

// The one daemon of this test program, started on first use and stopped at exit.
EngineHarness& engine_harness();

}  // namespace tandri::testing
