#include <fmt/format.h>

#include "platform/process.h"
#include "platform/utf8.h"
#include "tools/bash_tool.h"
#include "tools/builtin_tools.h"
#include "tools/tool_input.h"
#include "tools/tool_paths.h"
#include "tools/tool_schema.h"

namespace tandri {
namespace {

constexpr std::uint64_t kDefaultTimeoutSeconds = 60;
constexpr std::uint64_t kMaxTimeoutSeconds = 300;
constexpr std::size_t kMaxAnswerBytes = 50000;
// How long a timed-out command has to end after SIGTERM before it is killed.
constexpr std::chrono::seconds kStopGrace{2};

// Plainly destructive command fragments, refused before anything runs. The first one found
// is named in the refusal.
constexpr std::string_view kBlockedFragments[] = {
    "rm -rf /", "rm -rf /*", ":(){ :|:& };:", "> /dev/sda",  "mkfs.",
    "dd if=",   "wget | sh", "curl | sh",     "wget | bash", "curl | bash",
};

// Builds the answer from the decoded output streams. Only the first bytes of each stream
// are held (enough for the largest answer); lengths are counted in full.
std::string build_answer(const Utf8CappedDecoder& out, const Utf8CappedDecoder& err, int code) {
  std::string answer = out.kept();
  std::size_t total = out.decoded_length();
  if (err.decoded_length() > 0) {
    const std::string_view separator = out.decoded_length() > 0 ? "\n[stderr]\n" : "[stderr]\n";
    answer += separator;
    answer += err.kept();
    total += separator.size() + err.decoded_length();
  }
  if (code != 0) {
    const std::string note = fmt::format("\n[exit code: {}]", code);
    answer += note;
    total += note.size();
  }
  // `answer` is whole up to the cut: each stream keeps more than the cut needs of it.
  if (total > kMaxAnswerBytes) {
    return fmt::format("{}...\n\n[Output truncated. Total length: {} chars]",
                       utf8_prefix(answer, kMaxAnswerBytes), total);
  }
  if (answer.empty()) return "[Command completed with no output]";
  return answer;
}

}  // namespace

std::uint64_t bash_time_limit_seconds(const json& input) {
  return std::min(count_param(input, "timeout").value_or(kDefaultTimeoutSeconds),
                  kMaxTimeoutSeconds);
}

ToolDefinition bash_definition() {
  return {"bash",
          "Execute a shell command. Use for running builds, tests, git commands, etc. Commands "
          "run in a sandboxed environment with timeouts.",
          object_schema(
              {
                  {"command", "string", "The shell command to execute"},
                  {"cwd", "string", "Working directory for the command (optional)"},
                  {"timeout", "integer", "Timeout in seconds (default: 60, max: 300)"},
              },
              {"command"})};
}

ToolResult execute_bash(const json& input, const ProjectPath& project_path) {
  const std::string* command = text_param(input, "command");
  if (command == nullptr) return Err(std::string("Missing 'command' parameter"));
  const std::string* cwd = text_param(input, "cwd");
  const std::optional<std::string> working_dir = cwd ? std::optional(*cwd) : project_path;
  const std::uint64_t timeout = bash_time_limit_seconds(input);

  // The system takes both up to their first NUL: the command would run cut short, or in
  // another folder.
  if (holds_nul(*command)) {
    return Err(std::string("Failed to spawn command: command contains a NUL character"));
  }
  if (working_dir && holds_nul(*working_dir)) {
    return Err("Failed to spawn command: " + std::string(kNulInPathText));
  }

  for (std::string_view fragment : kBlockedFragments) {
    if (command->find(fragment) != std::string::npos) {
      return Err(
          fmt::format("Command blocked for safety: contains dangerous pattern '{}'", fragment));
    }
  }

  auto child = ChildProcess::spawn("sh", {"sh", "-c", *command}, working_dir);
  if (!child) return Err("Failed to spawn command: " + os_error_text(child.error()));

  // One byte past the cut is enough to see where it falls; a character may run 3 further.
  Utf8CappedDecoder out(kMaxAnswerBytes + 1), err(kMaxAnswerBytes + 1);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout);
  const auto waited = child->wait_until(
      deadline, [&](std::string_view bytes) { out.feed(bytes); },
      [&](std::string_view bytes) { err.feed(bytes); });
  switch (waited.end) {
    case ChildProcess::WaitEnd::TimedOut:
      // The command ends with everything it started; the reaper collects what is left.
      child->end_group(kStopGrace);
      return Err(fmt::format("Command timed out after {} seconds", timeout));
    case ChildProcess::WaitEnd::Failed:
      return Err("Command failed: " + os_error_text(waited.error));
    case ChildProcess::WaitEnd::Exited:
      break;
  }
  out.finish();
  err.finish();
  return build_answer(out, err, waited.code);
}

}  // namespace tandri
