#include "real_engine/engine_harness.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/http.h"
#include "platform/process.h"

namespace tandri::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The daemon's API version: Debian 12's dockerd speaks 1.41.
constexpr const char* kApi = "http://localhost/v1.41";

// Runs a program to its end; its output, or why it failed.
struct Ran {
  bool ok = false;
  std::string output;
};
Ran run(const std::vector<std::string>& args) {
  auto child = ChildProcess::spawn(args[0], args, std::nullopt);
  if (!child) return {false, "cannot start " + args[0]};
  Ran ran;
  const auto collect = [&ran](std::string_view piece) { ran.output.append(piece); };
  const auto end = child->wait_until(std::chrono::steady_clock::now() + 60s, collect, collect);
  ran.ok = end.end == ChildProcess::WaitEnd::Exited && end.code == 0;
  return ran;
}

bool executable(const char* path) {
  return ::access(path, X_OK) == 0;
}

// The mount namespace of a process, as /proc names it ("mnt:[4026532...]").
std::string mount_namespace(pid_t pid) {
  std::error_code error;
  return fs::read_symlink(fs::path("/proc") / std::to_string(pid) / "ns" / "mnt", error).string();
}

// The processes still in `mount_ns` (the container shims leave it last).
bool namespace_in_use(const std::string& mount_ns) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (mount_namespace(std::stoi(name)) == mount_ns) return true;
  }
  return false;
}

// Removes the cgroup folder `relative` (and any left below it) from every hierarchy.
void remove_cgroups(const std::string& relative) {
  std::vector<fs::path> roots = {"/sys/fs/cgroup"};
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/sys/fs/cgroup", error)) {
    if (entry.is_directory(error)) roots.push_back(entry.path());
  }
  for (const auto& root : roots) {
    const fs::path top = root / relative.substr(1);
    if (!fs::is_directory(top, error)) continue;
    std::vector<fs::path> folders = {top};
    for (auto it = fs::recursive_directory_iterator(top, error);
         it != fs::recursive_directory_iterator(); it.increment(error)) {
      if (it->is_directory(error)) folders.push_back(it->path());
    }
    // Deepest first; a cgroup folder goes with rmdir although it lists control files.
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) ::rmdir(it->c_str());
  }
}

}  // namespace

EngineHarness::EngineHarness() {
  unavailable_reason_ = start();
  if (unavailable_reason_) stop();
}

EngineHarness::~EngineHarness() {
  stop();
}

fs::path EngineHarness::scratch_dir(const std::string& name) const {
  const fs::path path = dir_ / "scratch" / name;
  fs::create_directories(path);
  return path;
}

std::optional<std::string> EngineHarness::start() {
  if (::geteuid() != 0) return "a Docker daemon of its own needs root; this test runs as a user";
  for (const char* tool : {"/usr/sbin/dockerd", "/usr/bin/unshare", "/bin/busybox"}) {
    if (!executable(tool)) return std::string(tool) + " is missing (scripts/setup installs it)";
  }
  if (const Ran probe = run({"unshare", "--net", "--mount", "true"}); !probe.ok) {
    return "no network and mount namespaces here: " + probe.output;
  }

  char folder[] = "/tmp/tandri-engine-XXXXXX";
  if (::mkdtemp(folder) == nullptr) return "cannot make a temporary folder";
  dir_ = folder;
  socket_path_ = (dir_ / "docker.sock").string();
  cgroup_parent_ = "/" + dir_.filename().string();
  fs::create_directories(dir_ / "run");
  // This dockerd refuses --deprecated-key-path; the key file's place is set here instead.
  std::ofstream(dir_ / "daemon.json")
      << nlohmann::json{{"deprecated-key-path", (dir_ / "key.json").string()}}.dump();

  // The namespace's own /run takes containerd's shim sockets and the daemon's run files.
  const std::string script =
      "mount --bind \"$1/run\" /run && exec dockerd --data-root \"$1/data\" "
      "--exec-root \"$1/exec\" --pidfile \"$1/dockerd.pid\" --host \"unix://$1/docker.sock\" "
      "--config-file \"$1/daemon.json\" --exec-opt native.cgroupdriver=cgroupfs "
      "--cgroup-parent \"$2\"";
  const std::vector<std::string> args = {
      "/usr/bin/unshare", "--net",       "--mount", "/bin/sh", "-c", script, "sh",
      dir_.string(),      cgroup_parent_};
  std::vector<char*> argv;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const std::string log_path = (dir_ / "dockerd.log").string();
  const int log = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (log < 0) return "cannot open the daemon's log";

  pid_ = ::fork();
  if (pid_ == 0) {
    // The daemon goes down with this test program, however it ends.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    ::dup2(log, STDOUT_FILENO);
    ::dup2(log, STDERR_FILENO);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(log);
  if (pid_ < 0) return "cannot fork the daemon";

  if (auto failed = wait_until_ready()) return failed;
  return import_image();
}

std::optional<std::string> EngineHarness::wait_until_ready() {
  http::HttpClient client;
  http::Request ping;
  ping.url = std::string(kApi) + "/_ping";
  ping.unix_socket = socket_path_;
  ping.timeout = 2s;
  const auto give_up = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < give_up) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return "the Docker daemon ended at start:\n" + log_tail();
    }
    if (auto reply = client.send(ping); reply && reply->body == "OK") return std::nullopt;
    std::this_thread::sleep_for(100ms);
  }
  return "the Docker daemon was not ready within 60 s:\n" + log_tail();
}

// Imports a root file system of busybox and its applets as the one image, then checks that
// a container of it runs here at all.
std::optional<std::string> EngineHarness::import_image() {
  const fs::path rootfs = dir_ / "rootfs";
  fs::create_directories(rootfs / "bin");
  fs::create_directories(rootfs / "tmp");
  fs::copy_file("/bin/busybox", rootfs / "bin" / "busybox");
  const Ran applets = run({"/bin/busybox", "--list"});
  if (!applets.ok) return "busybox --list failed";
  std::istringstream names(applets.output);
  for (std::string name; std::getline(names, name);) {
    if (!name.empty() && name != "busybox") fs::create_symlink("busybox", rootfs / "bin" / name);
  }
  const fs::path tar = dir_ / "rootfs.tar";
  if (!run({"tar", "-C", rootfs.string(), "-cf", tar.string(), "."}).ok) return "tar failed";
  std::ifstream file(tar, std::ios::binary);
  std::string archive((std::istreambuf_iterator<char>(file)), {});

  http::HttpClient client;
  const auto call = [&](std::string method, std::string path, std::optional<std::string> body,
                        std::string content_type) {
    http::Request request;
    request.method = std::move(method);
    request.url = std::string(kApi) + path;
    request.unix_socket = socket_path_;
    request.headers = {{"Content-Type", std::move(content_type)}};
    request.body = std::move(body);
    request.timeout = 120s;
    return client.send(request);
  };
  auto imported = call("POST", "/images/create?fromSrc=-&repo=tandri-busybox&tag=latest", archive,
                       "application/x-tar");
  if (!imported || !imported->head.success() ||
      imported->body.find("\"error\"") != std::string::npos) {
    return "the image import failed: " + (imported ? imported->body : imported.error().detail);
  }
  auto tagged = call("POST", "/images/tandri-busybox:latest/tag?repo=python&tag=3.11-alpine",
                     std::nullopt, "application/json");
  if (!tagged || !tagged->head.success()) return "tagging the image failed";

  // A first container: where the kernel or the cgroups do not let one run, nothing will.
  auto created =
      call("POST", "/containers/create",
           R"({"Image":"tandri-busybox:latest","Cmd":["true"],"HostConfig":{"AutoRemove":false}})",
           "application/json");
  if (!created || !created->head.success()) return "a first container could not be created";
  const std::string id = nlohmann::json::parse(created->body).at("Id").get<std::string>();
  auto started = call("POST", "/containers/" + id + "/start", std::nullopt, "application/json");
  std::optional<std::string> failure;
  if (!started || !started->head.success()) {
    failure =
        "containers cannot start here: " + (started ? started->body : started.error().detail) +
        "\n" + log_tail();
  } else {
    (void)call("POST", "/containers/" + id + "/wait", std::nullopt, "application/json");
  }
  (void)call("DELETE", "/containers/" + id + "?force=true", std::nullopt, "application/json");
  return failure;
}

void EngineHarness::stop() {
  if (pid_ > 0) {
    const std::string mount_ns = mount_namespace(pid_);
    ::kill(pid_, SIGTERM);
    int status = 0;
    const auto give_up = std::chrono::steady_clock::now() + 30s;
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > give_up) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(50ms);
    }
    pid_ = -1;
    // The shims of removed containers leave by themselves; their files go with the folder.
    const auto shims_gone = std::chrono::steady_clock::now() + 10s;
    while (!mount_ns.empty() && namespace_in_use(mount_ns) &&
           std::chrono::steady_clock::now() < shims_gone) {
      std::this_thread::sleep_for(50ms);
    }
  }
  if (!cgroup_parent_.empty()) remove_cgroups(cgroup_parent_);
  if (!dir_.empty()) {
    std::error_code error;
    fs::remove_all(dir_, error);
  }
}

std::string EngineHarness::log_tail() const {
  std::ifstream log(dir_ / "dockerd.log");
  std::vector<std::string> lines;
  for (std::string line; std::getline(log, line);) lines.push_back(line);
  std::string tail;
  for (std::size_t i = lines.size() > 15 ? lines.size() - 15 : 0; i < lines.size(); ++i) {
    tail += lines[i] + "\n";
  }
  return tail;
}

EngineHarness& engine_harness() {
  static EngineHarness harness;
  return harness;
}

}  // namespace tandri::testing
