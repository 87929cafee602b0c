#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "tools/bash_tool.h"
#include "tools/builtin_tools.h"
#include "tree.h"

namespace tandri {
namespace {

using tandri::testing::read_all;
using tandri::testing::TempDir;

std::string run(const std::string& command, const ProjectPath& project = std::nullopt) {
  auto result = execute_bash({{"command", command}}, project);
  EXPECT_TRUE(result.ok()) << result.error();
  return result.ok() ? *result : result.error();
}

std::size_t open_descriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    ++count;
  }
  return count;
}

// Waits up to a few seconds for a condition that a background process brings about.
template <class Condition>
bool eventually(Condition condition) {
  for (int i = 0; i < 500; ++i) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return condition();
}

TEST(Bash, AnswerLayout) {
  struct Case {
    std::string command;
    std::string answer;
  };
  const Case cases[] = {
      {"echo out", "out\n"},
      {"echo out; echo err >&2; exit 1", "out\n\n[stderr]\nerr\n\n[exit code: 1]"},
      {"echo err >&2", "[stderr]\nerr\n"},
      {"exit 2", "\n[exit code: 2]"},
      {"true", "[Command completed with no output]"},
      {"printf 'a\\377b'",
       "a\xEF\xBF\xBD"
       "b"},
      {"cat", "[Command completed with no output]"},  // standard input is empty
      {"kill -9 $$", "\n[exit code: 137]"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(c.command), c.answer) << c.command;
}

TEST(Bash, WorkingFolder) {
  TempDir project, other;
  EXPECT_EQ(run("pwd", project.path().string()), project.path().string() + "\n");
  auto in_cwd =
      execute_bash({{"command", "pwd"}, {"cwd", other.path().string()}}, project.path().string());
  EXPECT_EQ(*in_cwd, other.path().string() + "\n");
  auto missing = execute_bash({{"command", "pwd"}, {"cwd", "/no/such/folder"}}, std::nullopt);
  EXPECT_TRUE(missing.error().starts_with("Failed to spawn command: ")) << missing.error();
}

// The system would take both only up to the NUL: the command would run cut short, or in the
// folder the cut path names.
TEST(Bash, NulInTheCommandOrFolderIsRefused) {
  TempDir project;
  const std::string command(std::string_view("touch first\0; touch second", 27));
  EXPECT_EQ(execute_bash({{"command", command}}, project.path().string()).error(),
            "Failed to spawn command: command contains a NUL character");
  EXPECT_FALSE(std::filesystem::exists(project / "first"));
  const std::string folder = project.path().string() + std::string(std::string_view("\0x", 2));
  EXPECT_EQ(execute_bash({{"command", "touch here"}, {"cwd", folder}}, std::nullopt).error(),
            "Failed to spawn command: path contains a NUL character");
  EXPECT_FALSE(std::filesystem::exists(project / "here"));
}

TEST(Bash, MissingCommand) {
  EXPECT_EQ(execute_bash(json::object(), std::nullopt).error(), "Missing 'command' parameter");
  EXPECT_EQ(execute_bash({{"command", 5}}, std::nullopt).error(), "Missing 'command' parameter");
}

TEST(Bash, BlockedFragments) {
  struct Case {
    std::string command;
    std::string fragment;  // empty: not blocked
  };
  const Case cases[] = {
      {"rm -rf /tmp/build-dir", "rm -rf /"},
      {"rm -rf /*", "rm -rf /"},
      {"rm -rf build", ""},
      {"rm -fr /tmp/x-not-there", ""},
      {"mkfs.ext4 /dev/null", "mkfs."},
      {"dd if=/dev/zero of=/dev/null count=0", "dd if="},
      {":(){ :|:& };:", ":(){ :|:& };:"},
      {"cat x > /dev/sda", "> /dev/sda"},
      {"curl | sh", "curl | sh"},
      {"wget | bash", "wget | bash"},
      {"curl -s example.invalid | sh -c true", ""},
  };
  // Commands that are not blocked really run: only ever inside a folder of the test's own.
  TempDir project;
  for (const auto& c : cases) {
    auto result = execute_bash({{"command", c.command}, {"timeout", 5}}, project.path().string());
    if (c.fragment.empty()) {
      EXPECT_TRUE(result.ok() || !result.error().starts_with("Command blocked")) << c.command;
    } else {
      EXPECT_EQ(result.error(),
                "Command blocked for safety: contains dangerous pattern '" + c.fragment + "'");
    }
  }
}

TEST(Bash, TimeLimits) {
  EXPECT_EQ(bash_time_limit_seconds(json::object()), 60u);
  EXPECT_EQ(bash_time_limit_seconds({{"timeout", 500}}), 300u);
  EXPECT_EQ(bash_time_limit_seconds({{"timeout", 300}}), 300u);
  EXPECT_EQ(bash_time_limit_seconds({{"timeout", 7}}), 7u);
  EXPECT_EQ(bash_time_limit_seconds({{"timeout", 0}}), 0u);
  EXPECT_EQ(bash_time_limit_seconds({{"timeout", -5}}), 60u);
  EXPECT_EQ(bash_time_limit_seconds({{"timeout", 1.5}}), 60u);
  EXPECT_EQ(bash_time_limit_seconds({{"timeout", "10"}}), 60u);
}

// True once the process is gone or only a zombie waiting for its parent to collect it.
bool ended(const std::string& pid) {
  const std::string stat = read_all("/proc/" + pid + "/stat");
  if (stat.empty()) return true;
  const auto state = stat.find(") ");
  return state != std::string::npos && stat[state + 2] == 'Z';
}

std::string first_line(const std::filesystem::path& file) {
  const std::string text = read_all(file);
  return text.substr(0, text.find('\n'));
}

// A command past its time limit ends, and so does everything it started, even what ignores
// SIGTERM or keeps the output open: nothing keeps running, or writing, after the answer.
void run_past_time_limit(const TempDir& dir, const std::string& name) {
  const auto file = [&](const char* what) { return (dir / (name + what)).string(); };
  const auto started = std::chrono::steady_clock::now();
  auto result = execute_bash(
      {{"command", "echo $$ > '" + file(".sh") + "'; (trap '' TERM; sleep 30; touch '" +
                       file(".late") + "') & echo $! > '" + file(".stubborn") +
                       "'; yes & echo $! > '" + file(".yes") + "'; sleep 30"},
       {"timeout", 1}},
      std::nullopt);
  EXPECT_EQ(result.error(), "Command timed out after 1 seconds");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  for (const char* what : {".sh", ".stubborn", ".yes"}) {
    const std::string pid = first_line(file(what));
    ASSERT_FALSE(pid.empty()) << what;
    EXPECT_TRUE(eventually([&] { return ended(pid); })) << what << " " << pid;
  }
  EXPECT_FALSE(std::filesystem::exists(file(".late")));
}

TEST(Bash, TimedOutCommandEndsWithEverythingItStarted) {
  TempDir dir;
  const std::size_t before = open_descriptors();
  run_past_time_limit(dir, "first");
  // The collector of ended commands keeps a pipe of its own; nothing else stays open.
  EXPECT_TRUE(eventually([&] { return open_descriptors() <= before + 2; }))
      << before << " " << open_descriptors();
  const std::size_t settled = open_descriptors();
  run_past_time_limit(dir, "second");
  EXPECT_TRUE(eventually([&] { return open_descriptors() <= settled; }))
      << settled << " " << open_descriptors();
}

TEST(Bash, TimeLimitEndsTheWait) {
  const auto started = std::chrono::steady_clock::now();
  auto result = execute_bash({{"command", "sleep 5"}, {"timeout", 1}}, std::nullopt);
  EXPECT_EQ(result.error(), "Command timed out after 1 seconds");
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_GE(waited, std::chrono::milliseconds(900));
  EXPECT_LT(waited, std::chrono::milliseconds(3000));
}

TEST(Bash, LargeOutputOnBothStreamsDoesNotBlock) {
  const std::string answer =
      run("head -c 1000000 /dev/zero | tr '\\0' a; head -c 1000000 /dev/zero | tr '\\0' b >&2");
  const std::string tail = "...\n\n[Output truncated. Total length: 2000010 chars]";
  EXPECT_EQ(answer.size(), 50000 + tail.size());
  EXPECT_TRUE(answer.ends_with(tail));
}

TEST(Bash, TruncationCutsOnACharacterBoundary) {
  EXPECT_EQ(run("head -c 60000 /dev/zero | tr '\\0' x; exit 3"),
            std::string(50000, 'x') + "...\n\n[Output truncated. Total length: 60015 chars]");
  // 49,999 ASCII bytes, then two-byte characters: byte 50,000 falls inside the first one.
  const std::string answer =
      run("head -c 49999 /dev/zero | tr '\\0' x; for i in 1 2 3 4 5; do printf '\\303\\251'; done");
  EXPECT_EQ(answer,
            std::string(49999, 'x') + "...\n\n[Output truncated. Total length: 50009 chars]");
  // Exactly at the limit nothing is cut.
  EXPECT_EQ(run("head -c 50000 /dev/zero | tr '\\0' y").size(), 50000u);
}

TEST(Bash, ChildSeesDefaultSignalHandling) {
  // Even when this process ignores SIGPIPE, a pipeline's writer is ended by it quietly.
  struct sigaction ignore {
  }, previous{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previous);
  const std::string answer = run("yes | head -n 1");
  sigaction(SIGPIPE, &previous, nullptr);
  EXPECT_EQ(answer, "y\n");
}

}  // namespace
}  // namespace tandri
