/*
 * Tests the read, write, edit and list tools and the path helpers against real files in a fresh
 * temporary folder per test. FileToolsTest passes that folder as the project, so relative names
 * resolve inside it. ok_text and error_text record a failure when a result is of the wrong kind,
 * and then return empty text. Tests that need an ordinary user's rights go through
 * as_unprivileged_user, which forks and drops to an unprivileged user when run as root and passes
 * the result back over a pipe. Process-wide state a test changes (HOME, the current folder, the
 * address-space limit) is put back within that test.
 */
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <random>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "tools/builtin_tools.h"
#include "tools/text_lines.h"
#include "tools/tool_paths.h"
#include "tree.h"

namespace tandri {
namespace {

using tandri::testing::make_tree;
using tandri::testing::read_all;
using tandri::testing::ScopedEnv;
using tandri::testing::TempDir;

class FileToolsTest : public ::testing::Test {
 protected:
  TempDir dir;
  // The project root handed to every tool call, so relative names such as "f.txt" land in this
  // test's own folder.
  ProjectPath project() const { return dir.path().string(); }
  // Full path as a string; success messages name the file this way, so expected texts are built
  // with it.
  std::string path(const std::string& name) const { return (dir / name).string(); }
};

// On an error this records the error text as the failure and returns empty, so the comparison that
// follows fails too instead of reading a value that is not there.
std::string ok_text(const ToolResult& result) {
  EXPECT_TRUE(result.ok()) << result.error();
  return result.ok() ? *result : std::string();
}

// Mirror of ok_text: a success is reported with its text, and empty text is returned.
std::string error_text(const ToolResult& result) {
  EXPECT_FALSE(result.ok()) << *result;
  return result.ok() ? std::string() : result.error();
}

// Each line gets its number right-aligned in six columns and a tab; the "\r" before "\n" is
// dropped and the last line has no newline after it.
TEST_F(FileToolsTest, ReadFileNumbersLinesAndDropsCarriageReturns) {
  make_tree(dir.path(), {{"two.txt", "first\r\nsecond\n"}});
  EXPECT_EQ(ok_text(execute_read_file({{"path", "two.txt"}}, project())),
            "     1\tfirst\n     2\tsecond");
}

TEST_F(FileToolsTest, ReadFileWindows) {
  std::string ten;
  for (int i = 1; i <= 10; ++i) ten += "line" + std::to_string(i) + "\n";
  make_tree(dir.path(), {{"ten.txt", ten}, {"empty.txt", ""}});
  struct Case {
    json input;
    std::string expected;
  };
  const std::string first_two = "     1\tline1\n     2\tline2";
  // Offset counts lines from 1, with 0 treated like 1; an offset past the ten lines gives empty
  // text, and a limit of the largest uint64 must not overflow when added to the start.
  const Case cases[] = {
      {{{"offset", 0}, {"limit", 2}}, first_two},
      {{{"offset", 1}, {"limit", 2}}, first_two},
      {{{"offset", 3}, {"limit", 2}}, "     3\tline3\n     4\tline4"},
      {{{"offset", 10}}, "    10\tline10"},
      {{{"offset", 11}}, ""},
      {{{"limit", 0}}, ""},
      {{{"offset", 9}, {"limit", std::numeric_limits<std::uint64_t>::max()}},
       "     9\tline9\n    10\tline10"},
      // Parameters of the wrong kind count as absent.
      {{{"offset", 2.5}, {"limit", 2}}, first_two},
      {{{"offset", "3"}, {"limit", 2}}, first_two},
      {{{"offset", -1}, {"limit", 2}}, first_two},
      {{{"offset", 9}, {"limit", "1"}}, "     9\tline9\n    10\tline10"},
  };
  // Each case gets the same path added, so cases differ only in offset and limit.
  for (const auto& c : cases) {
    json input = c.input;
    input["path"] = "ten.txt";
    EXPECT_EQ(ok_text(execute_read_file(input, project())), c.expected) << input.dump();
  }
  EXPECT_EQ(ok_text(execute_read_file({{"path", "empty.txt"}}, project())), "");
}

TEST_F(FileToolsTest, ReadFileWritesLongLineNumbersInFull) {
  std::string text;
  text.reserve(2'100'000);
  for (int i = 0; i < 1'000'000; ++i) text += "x\n";
  make_tree(dir.path(), {{"big.txt", text}});
  // Seven digits do not fit the six-column field; the number is written whole and is not cut to
  // the width.
  EXPECT_EQ(ok_text(execute_read_file({{"path", "big.txt"}, {"offset", 1'000'000}}, project())),
            "1000000\tx");
}

// The file is read piece by piece: lines, line ends and characters that straddle two pieces
// come out as if the file had been read whole.
TEST_F(FileToolsTest, ReadFileAgreesWithReadingTheWholeFile) {
  // Fixed seed: the same text each run, so a failure can be repeated.
  std::mt19937 random(7);
  // Lone CR, lone LF, CRLF, two- and four-byte characters and empty pieces, joined at random, put
  // line ends and characters across any boundary the reader's pieces happen to fall on.
  const std::string_view bits[] = {"a", "bc", "\r", "\n", "\r\n", "\xC3\xA9", "\xF0\x9F\x90\xB3",
                                   ""};
  std::string text;
  while (text.size() < 1'200'000) text += bits[random() % std::size(bits)];
  // Each way of ending the file is tried, since a trailing line end decides whether a last empty
  // line exists.
  for (const std::string ending : {"", "\r", "\n", "\r\n"}) {
    const std::string whole = text + ending;
    make_tree(dir.path(), {{"mixed.txt", whole}});
    // The reference line list that the tool's answer must match.
    const auto lines = split_lines(whole);
    // First line, second line, middle, last line, and one past the end, which must give empty
    // text.
    for (std::uint64_t offset : {std::uint64_t{0}, std::uint64_t{2}, lines.size() / 2,
                                 std::uint64_t{lines.size()}, std::uint64_t{lines.size() + 1}}) {
      for (std::optional<std::uint64_t> limit :
           {std::optional<std::uint64_t>(), std::optional<std::uint64_t>(1),
            std::optional<std::uint64_t>(40'000)}) {
        // Same rule as the tool: offset is 1-based and 0 means the first line.
        const std::uint64_t start = offset > 0 ? offset - 1 : 0;
        // Example: offset 3 and limit 40,000 give start 2 and end min(line count, 40,002).
        const std::uint64_t end =
            limit ? std::min<std::uint64_t>(lines.size(), start + *limit) : lines.size();
        std::string expected;
        for (std::uint64_t i = start; i < end; ++i) {
          if (i > start) expected += '\n';
          expected += fmt::format("{:>6}\t{}", i + 1, lines[i]);
        }
        json input = {{"path", "mixed.txt"}, {"offset", offset}};
        if (limit) input["limit"] = *limit;
        const std::string read = ok_text(execute_read_file(input, project()));
        // Compared by hand: a failing comparison of texts this long would print for ages.
        const auto differ =
            std::mismatch(read.begin(), read.end(), expected.begin(), expected.end());
        // ASSERT stops at the first differing combination instead of repeating similar failures
        // for every offset and limit.
        ASSERT_TRUE(read == expected)
            << input.dump() << " ending " << json(ending).dump() << ": first difference at "
            << (differ.first - read.begin()) << " of " << read.size() << "/" << expected.size();
      }
    }
  }
  // Text that is no UTF-8 fails the call wherever it is, also past the lines asked for.
  make_tree(dir.path(), {{"tail.txt", text + "\n\xFF"}, {"cut.txt", text + "\n\xF0\x9F"}});
  // In tail.txt the bad byte follows the last line, in cut.txt a four-byte character is cut after
  // two bytes; with limit 1 both lie far past the line asked for.
  for (const char* name : {"tail.txt", "cut.txt"}) {
    EXPECT_EQ(error_text(execute_read_file({{"path", name}, {"limit", 1}}, project())),
              "Failed to read file: stream did not contain valid UTF-8")
        << name;
  }
}

// No model takes more than 16 MiB in one message: a longer answer is refused, and the
// refusal says how to read the file in parts.
TEST_F(FileToolsTest, ReadFileRefusesAnswersOver16MiB) {
  std::string lines;
  // In the answer each row becomes a six-digit number, a tab, 16 characters and a newline, 24
  // bytes; a million rows make about 24 MB, over the 16 MiB limit, and one.txt is a single 20 MiB
  // line.
  for (int i = 0; i < 1'000'000; ++i) lines += "0123456789abcdef\n";  // 24 bytes a row
  make_tree(dir.path(), {{"lines.txt", lines}, {"one.txt", std::string(20 << 20, 'x')}});
  for (const char* name : {"lines.txt", "one.txt"}) {
    const std::string error = error_text(execute_read_file({{"path", name}}, project()));
    EXPECT_NE(error.find("16 MiB"), std::string::npos) << error;
    EXPECT_NE(error.find("offset"), std::string::npos) << error;
    EXPECT_NE(error.find("limit"), std::string::npos) << error;
  }
  const std::string part = ok_text(execute_read_file(
      {{"path", "lines.txt"}, {"offset", 500'001}, {"limit", 600'000}}, project()));
  EXPECT_EQ(part.size(), 500'000u * 24);  // the last number has seven digits, the rest six
  EXPECT_TRUE(part.starts_with("500001\t0123456789abcdef\n"));
}

// Reading the end of a large file needs memory for the answer, not for the file: with room
// for a little more than the answer, reading the last lines of a 64 MiB file still works.
TEST_F(FileToolsTest, ReadFileNeedsLittleMemoryBeyondItsAnswer) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer reserves memory of its own";
#endif
  // About 1 MiB of whole lines; 64 copies make the 64 MiB file.
  std::string block;
  while (block.size() < (1 << 20)) block += "a line of text that goes on a little\n";
  {
    std::ofstream file(dir / "big.txt", std::ios::binary);
    for (int i = 0; i < 64; ++i) file << block;
  }
  // The block ends in a newline, so every copy adds the same number of lines.
  const std::uint64_t total = 64 * split_lines(block).size();

  // The first field of statm is the process's whole virtual size in pages.
  std::ifstream statm("/proc/self/statm");
  std::uint64_t pages = 0;
  statm >> pages;
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &old), 0);
  rlimit tight = old;
  // Current size plus 32 MiB: room for the answer and working buffers, but half the file, so
  // reading it whole would throw bad_alloc.
  tight.rlim_cur = pages * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE)) + (32 << 20);
  ASSERT_EQ(setrlimit(RLIMIT_AS, &tight), 0);
  // Stays empty when memory ran out, which the assertion below reports.
  std::optional<ToolResult> result;
  try {
    // Offset total - 1 asks for the last two lines.
    result = execute_read_file({{"path", "big.txt"}, {"offset", total - 1}}, project());
  } catch (const std::bad_alloc&) {
  }
  // The old limit is restored before any assertion can end the test early and leave the process
  // short of memory.
  setrlimit(RLIMIT_AS, &old);
  ASSERT_TRUE(result) << "ran out of memory";
  EXPECT_EQ(ok_text(*result), fmt::format("{:>6}\ta line of text that goes on a little\n"
                                          "{:>6}\ta line of text that goes on a little",
                                          total - 1, total));
}

TEST_F(FileToolsTest, ReadFileErrorsShowThePathAsGiven) {
  // bad.bin holds bytes that are not UTF-8; sub is a folder, which must be reported as not a file.
  make_tree(dir.path(), {{"sub/", ""}, {"bad.bin", "ok\xFF\xFE"}});
  // A missing path, input that is an array and a path that is a number all get the same message.
  EXPECT_EQ(error_text(execute_read_file(json::object(), project())), "Missing 'path' parameter");
  EXPECT_EQ(error_text(execute_read_file(json::array({"x"}), project())),
            "Missing 'path' parameter");
  EXPECT_EQ(error_text(execute_read_file({{"path", 5}}, project())), "Missing 'path' parameter");
  EXPECT_EQ(error_text(execute_read_file({{"path", "nope.txt"}}, project())),
            "File not found: nope.txt");
  EXPECT_EQ(error_text(execute_read_file({{"path", "sub"}}, project())), "Path is not a file: sub");
  EXPECT_TRUE(error_text(execute_read_file({{"path", "bad.bin"}}, project()))
                  .starts_with("Failed to read file: "));
}

TEST_F(FileToolsTest, OnlyReadFileExpandsTheHomeFolder) {
  TempDir home;
  make_tree(home.path(), {{"notes.txt", "at home\n"}});
  ScopedEnv env("HOME", home.path().c_str());
  EXPECT_EQ(ok_text(execute_read_file({{"path", "~/notes.txt"}}, project())), "     1\tat home");

  // write_file and edit_file take "~" literally: they create and change a folder named "~" inside
  // the project and leave the home file alone.
  EXPECT_TRUE(
      ok_text(execute_write_file({{"path", "~/notes.txt"}, {"content", "here\n"}}, project()))
          .starts_with("Successfully wrote 1 lines to "));
  EXPECT_EQ(read_all(dir / "~/notes.txt"), "here\n");
  EXPECT_EQ(read_all(home / "notes.txt"), "at home\n");
  EXPECT_EQ(
      ok_text(execute_edit_file(
          {{"path", "~/notes.txt"}, {"old_string", "here"}, {"new_string", "there"}}, project())),
      "Successfully replaced 1 occurrence(s) in " + path("~/notes.txt"));
}

TEST(ToolPaths, HomeExpansionAndResolution) {
  ScopedEnv env("HOME", "/home/someone");
  struct Case {
    std::string input;
    std::string expected;
  };
  // Only "~" alone or followed by "/" is expanded; another user's "~other", a backslash after it
  // and a "~" later in the path stay as given.
  const Case cases[] = {
      {"~", "/home/someone"},   {"~/", "/home/someone/"}, {"~/a/b", "/home/someone/a/b"},
      {"~other/a", "~other/a"}, {"~\\a", "~\\a"},         {"a/~", "a/~"}};
  for (const auto& c : cases) EXPECT_EQ(expand_home_path(c.input)->string(), c.expected);
  {
    // With HOME unset only paths that need expanding fail; others pass through.
    ScopedEnv no_home("HOME", nullptr);
    EXPECT_EQ(expand_home_path("~/x").error(), "Could not determine home directory");
    EXPECT_EQ(expand_home_path("x")->string(), "x");
  }
  EXPECT_EQ(resolve_tool_path("/abs/x", std::string("/p"))->string(), "/abs/x");
  // Relative paths are joined to the project without resolving "..".
  EXPECT_EQ(resolve_tool_path("../x", std::string("/p"))->string(), "/p/../x");
  // Without a project, relative paths resolve against the current folder.
  EXPECT_EQ(resolve_tool_path("x", std::nullopt)->string(),
            (std::filesystem::current_path() / "x").string());
}

TEST(ToolPaths, DisplayPathIsRelativeToTheProjectByComponents) {
  const std::optional<std::string> project = "/a/b";
  // Compared by whole components: "/a/bc/d" is not inside "/a/b" though the text starts the same,
  // a trailing slash on the project makes no difference, the project itself shows as empty, and an
  // invalid byte shows as U+FFFD.
  EXPECT_EQ(display_path("/a/b/c.txt", project), "c.txt");
  EXPECT_EQ(display_path("/a/b/x/y", std::string("/a/b/")), "x/y");
  EXPECT_EQ(display_path("/a/bc/d", project), "/a/bc/d");
  EXPECT_EQ(display_path("/a/b", project), "");
  EXPECT_EQ(display_path("src/x", std::nullopt), "src/x");
  EXPECT_EQ(display_path("/a/b/\xFF", project), "\xEF\xBF\xBD");
}

TEST_F(FileToolsTest, RelativePathsWithoutAProjectUseTheCurrentFolder) {
  make_tree(dir.path(), {{"here.txt", "x"}});
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  // The result is kept and checked only after the current folder is put back, so later tests run
  // in the usual folder.
  const auto result = execute_read_file({{"path", "here.txt"}}, std::nullopt);
  std::filesystem::current_path(previous);
  EXPECT_EQ(ok_text(result), "     1\tx");
}

TEST_F(FileToolsTest, WriteFileCreatesParentsAndCountsLines) {
  struct Case {
    std::string content;
    int lines;
  };
  // Line counts: empty is 0, a trailing newline adds no line, CRLF counts as one break, and
  // "a\n\n" is 2.
  const Case cases[] = {{"", 0}, {"one", 1}, {"one\n", 1}, {"one\r\ntwo", 2}, {"a\n\n", 2}};
  int n = 0;
  for (const auto& c : cases) {
    // Each case uses a new file two folders deep, so the parents must be created.
    const std::string name = "deep/er/file" + std::to_string(n++) + ".txt";
    EXPECT_EQ(ok_text(execute_write_file({{"path", name}, {"content", c.content}}, project())),
              "Successfully wrote " + std::to_string(c.lines) + " lines to " + path(name));
    EXPECT_EQ(read_all(dir / name), c.content);
  }
  EXPECT_EQ(error_text(execute_write_file({{"path", "x"}}, project())),
            "Missing 'content' parameter");
  EXPECT_EQ(error_text(execute_write_file({{"content", "x"}}, project())),
            "Missing 'path' parameter");
}

TEST_F(FileToolsTest, WriteFileReplacesContentAndKeepsModeLinksAndNoLeftovers) {
  make_tree(dir.path(), {{"script.sh", "old old old old old\n"}, {"real.txt", "before"}});
  ::chmod(path("script.sh").c_str(), 0751);
  // A relative symbolic link and a second hard link to the same file.
  std::filesystem::create_symlink("real.txt", dir / "link.txt");
  std::filesystem::create_hard_link(dir / "real.txt", dir / "hard.txt");

  ASSERT_TRUE(execute_write_file({{"path", "script.sh"}, {"content", "new\n"}}, project()).ok());
  EXPECT_EQ(read_all(dir / "script.sh"), "new\n");
  struct stat info {};
  ASSERT_EQ(::stat(path("script.sh").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0751u);

  ASSERT_TRUE(execute_write_file({{"path", "link.txt"}, {"content", "via link"}}, project()).ok());
  // The write goes through the link to its target, and the link itself stays a link.
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.txt"));
  EXPECT_EQ(read_all(dir / "real.txt"), "via link");
  EXPECT_EQ(read_all(dir / "hard.txt"), "via link");  // both names see the new content

  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    ++entries;
  }
  // script.sh, real.txt, link.txt and hard.txt.
  EXPECT_EQ(entries, 4u);  // no temporary file left behind
}

TEST_F(FileToolsTest, FailedWriteLeavesTheOldFileWhole) {
  make_tree(dir.path(), {{"sub/", ""}});
  // The path names a folder: the write must fail and leave the folder in place.
  const auto result = execute_write_file({{"path", "sub"}, {"content", "x"}}, project());
  EXPECT_TRUE(error_text(result).starts_with("Failed to write file: ")) << result.error();
  EXPECT_TRUE(std::filesystem::is_directory(dir / "sub"));
}

// Runs a tool call as a user without special rights: when this process is root (which may
// write any file), in a child that has become "nobody"; else right here.
ToolResult as_unprivileged_user(const std::function<ToolResult()>& call) {
  // Without root the file modes already apply, so the call runs here.
  if (::geteuid() != 0) return call();
  constexpr uid_t kNobody = 65534;
  int channel[2];
  if (::pipe(channel) != 0) return Err(std::string("pipe failed"));
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(channel[0]);
    // Groups are dropped and the group set before the user: after setuid the process may no longer
    // change them. Exit code 2 means the drop failed.
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
      ::_exit(2);
    }
    const auto result = call();
    // The first byte marks success or error, so the parent can rebuild the ToolResult.
    const std::string answer = (result.ok() ? "+" : "-") + (result.ok() ? *result : result.error());
    // One write; a short write exits with 3. _exit skips the exit handlers the child copied from
    // the test process.
    const bool sent =
        ::write(channel[1], answer.data(), answer.size()) == static_cast<ssize_t>(answer.size());
    ::_exit(sent ? 0 : 3);
  }
  ::close(channel[1]);
  // The parent closed its write end, so reading ends at end of file once the child exits.
  std::string answer;
  char buffer[4096];
  for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;)
    answer.append(buffer, got);
  ::close(channel[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A signal, a nonzero exit or no answer at all is returned as an error with the raw wait status.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || answer.empty()) {
    return Err("the unprivileged child failed with status " + std::to_string(status));
  }
  if (answer[0] == '+') return answer.substr(1);
  return Err(answer.substr(1));
}

// A read-only file in the project and one under .git/objects.
TEST_F(FileToolsTest, FilesThatMayNotBeWrittenAreLeftAlone) {
  make_tree(dir.path(), {{"locked.txt", "keep\n"}, {".git/objects/ab/cdef", "keep\n"}});
  // The folders are open to everyone: only the files' own modes stand in the way.
  for (const char* folder : {"", ".git", ".git/objects", ".git/objects/ab"}) {
    ::chmod((dir / folder).c_str(), 0777);
  }
  // Each file is made read-only; as root the mode would not stop the write, hence the unprivileged
  // call.
  for (const char* name : {"locked.txt", ".git/objects/ab/cdef"}) {
    ::chmod(path(name).c_str(), 0444);
    const auto written = as_unprivileged_user([&] {
      return execute_write_file({{"path", name}, {"content", "lost\n"}}, project());
    });
    // With the folder writable by everyone, a write that swapped in a new file could succeed; the
    // tool must refuse, and content and mode must stay.
    EXPECT_EQ(error_text(written), "Failed to write file: Permission denied") << name;
    const auto edited = as_unprivileged_user([&] {
      return execute_edit_file({{"path", name}, {"old_string", "keep"}, {"new_string", "lost"}},
                               project());
    });
    EXPECT_EQ(error_text(edited), "Failed to write file: Permission denied") << name;
    EXPECT_EQ(read_all(dir / name), "keep\n") << name;
    struct stat info {};
    ASSERT_EQ(::stat(path(name).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0444u) << name;
  }
}

// A root-owned file that every user may write.
TEST_F(FileToolsTest, AnotherUsersWritableFileKeepsItsOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can make a file of another user's";
  make_tree(dir.path(), {{"shared.txt", "old\n"}});
  ::chmod(dir.path().c_str(), 0777);
  ::chmod(path("shared.txt").c_str(), 0666);
  EXPECT_TRUE(
      ok_text(as_unprivileged_user([&] {
        return execute_write_file({{"path", "shared.txt"}, {"content", "new\n"}}, project());
      })).starts_with("Successfully wrote 1 lines"));
  EXPECT_TRUE(ok_text(as_unprivileged_user([&] {
                return execute_edit_file(
                    {{"path", "shared.txt"}, {"old_string", "new"}, {"new_string", "newer"}},
                    project());
              })).starts_with("Successfully replaced 1 occurrence(s)"));
  EXPECT_EQ(read_all(dir / "shared.txt"), "newer\n");
  struct stat info {};
  ASSERT_EQ(::stat(path("shared.txt").c_str(), &info), 0);
  // After the write and the edit by the unprivileged user, owner, group and mode are still root's
  // and 0666.
  EXPECT_EQ(info.st_uid, 0u);
  EXPECT_EQ(info.st_gid, 0u);
  EXPECT_EQ(info.st_mode & 07777, 0666u);
}

TEST_F(FileToolsTest, NamesUpToTheLongestAllowedCanBeWrittenAndEdited) {
  std::string accented;  // 255 bytes of two-byte characters and one more byte
  for (int i = 0; i < 127; ++i) accented += "\xC3\xA9";
  accented += "x";
  // 230, 231 and 255 bytes of plain letters, and 255 bytes that are mostly two-byte characters.
  for (const std::string& name :
       {std::string(230, 'n'), std::string(231, 'n'), std::string(255, 'n'), accented}) {
    // The first write creates the file, the second replaces it, and the edit rewrites it again.
    EXPECT_TRUE(ok_text(execute_write_file({{"path", name}, {"content", "one\n"}}, project()))
                    .starts_with("Successfully wrote 1 lines"))
        << name.size();
    EXPECT_TRUE(ok_text(execute_write_file({{"path", name}, {"content", "two\n"}}, project()))
                    .starts_with("Successfully wrote 1 lines"))
        << name.size();
    EXPECT_TRUE(
        ok_text(execute_edit_file({{"path", name}, {"old_string", "two"}, {"new_string", "three"}},
                                  project()))
            .starts_with("Successfully replaced 1 occurrence(s)"))
        << name.size();
    EXPECT_EQ(read_all(dir / name), "three\n");
  }
  // One entry for each of the four names.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    ++entries;
  }
  EXPECT_EQ(entries, 4u);  // no temporary file left behind
}

// The system would read each path only up to the NUL, and so act on "a" or "sub".
TEST_F(FileToolsTest, PathsHoldingNulNameNoFile) {
  // "a" and "sub" exist, so a path cut at the NUL would reach them.
  make_tree(dir.path(), {{"a", "first\n"}, {"sub/", ""}});
  const std::string file(std::string_view("a\0.txt", 6));
  const std::string folder(std::string_view("sub\0x", 5));
  // Read and edit report no such file and echo the whole name, NUL included.
  EXPECT_EQ(error_text(execute_read_file({{"path", file}}, project())), "File not found: " + file);
  EXPECT_EQ(error_text(execute_edit_file(
                {{"path", file}, {"old_string", "first"}, {"new_string", "lost"}}, project())),
            "File not found: " + file);
  EXPECT_EQ(error_text(execute_write_file({{"path", file}, {"content", "lost"}}, project())),
            "Failed to write file: path contains a NUL character");
  // A NUL in a folder that would have to be created fails while creating directories.
  EXPECT_EQ(error_text(execute_write_file({{"path", folder + "/deep/f.txt"}, {"content", "lost"}},
                                          project())),
            "Failed to create directories: path contains a NUL character");
  EXPECT_EQ(error_text(execute_list_dir({{"path", folder}}, project())),
            "Directory not found: " + folder);
  // Neither the file nor the folder was touched.
  EXPECT_EQ(read_all(dir / "a"), "first\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "sub/deep"));
}

TEST_F(FileToolsTest, EditFileReplacesUniqueText) {
  struct Case {
    std::string before;
    json input;
    std::string result;  // success text, or error text when `after` is empty
    std::string after;
  };
  const std::string done = "Successfully replaced ";
  // "aa" in "aaa" counts once, matches not overlapping; a replacement is not searched again;
  // replace_all given as the text "true" counts as absent; "\n" does not match "\r\n"; an empty
  // old_string only fills an empty file.
  const Case cases[] = {
      {"hello world\n",
       {{"old_string", "world"}, {"new_string", "there"}},
       done + "1",
       "hello there\n"},
      {"aaa", {{"old_string", "aa"}, {"new_string", "b"}}, done + "1", "ba"},
      {"x y x",
       {{"old_string", "x"}, {"new_string", "z"}, {"replace_all", true}},
       done + "2",
       "z y z"},
      {"x y x",
       {{"old_string", "x"}, {"new_string", "x x"}, {"replace_all", true}},
       done + "2",
       "x x y x x"},
      {"x y x",
       {{"old_string", "x"}, {"new_string", "z"}},
       "Found 2 occurrences of the text. Use replace_all: true to replace all, or provide more "
       "context to make the match unique.",
       ""},
      {"x y x",
       {{"old_string", "x"}, {"new_string", "z"}, {"replace_all", "true"}},
       "Found 2 occurrences of the text. Use replace_all: true to replace all, or provide more "
       "context to make the match unique.",
       ""},
      {"a\r\nb",
       {{"old_string", "a\nb"}, {"new_string", "c"}},
       "Could not find the specified text in f.txt. Make sure the old_string matches exactly, "
       "including whitespace.",
       ""},
      {"", {{"old_string", ""}, {"new_string", "fresh"}}, done + "1", "fresh"},
      {"",
       {{"old_string", ""}, {"new_string", "fresh"}, {"replace_all", true}},
       done + "1",
       "fresh"},
      {"abc",
       {{"old_string", ""}, {"new_string", "z"}},
       "The old_string is empty, but f.txt is not. Provide the exact text to replace, or use "
       "write_file to rewrite the whole file.",
       ""},
      {"abc",
       {{"old_string", ""}, {"new_string", "z"}, {"replace_all", true}},
       "The old_string is empty, but f.txt is not. Provide the exact text to replace, or use "
       "write_file to rewrite the whole file.",
       ""},
  };
  for (const auto& c : cases) {
    // The file is rewritten for each case, so cases do not see each other's edits.
    make_tree(dir.path(), {{"f.txt", c.before}});
    json input = c.input;
    input["path"] = "f.txt";
    const auto result = execute_edit_file(input, project());
    if (c.after.empty()) {
      EXPECT_EQ(error_text(result), c.result) << input.dump();
      // A refused edit leaves the file as it was.
      EXPECT_EQ(read_all(dir / "f.txt"), c.before);
    } else {
      EXPECT_EQ(ok_text(result), c.result + " occurrence(s) in " + path("f.txt")) << input.dump();
      EXPECT_EQ(read_all(dir / "f.txt"), c.after);
    }
  }
}

TEST_F(FileToolsTest, EditFileErrors) {
  make_tree(dir.path(), {{"sub/", ""}});
  const json full = {{"path", "f"}, {"old_string", "a"}, {"new_string", "b"}};
  // Each required key is removed in turn and must be named in the error.
  for (const char* key : {"path", "old_string", "new_string"}) {
    json input = full;
    input.erase(key);
    EXPECT_EQ(error_text(execute_edit_file(input, project())),
              std::string("Missing '") + key + "' parameter");
  }
  // The file is missing, so this is not found rather than a read error.
  EXPECT_EQ(error_text(execute_edit_file(full, project())), "File not found: f");
  json folder = full;
  folder["path"] = "sub";
  // A folder fails as a read error here, not with read_file's "not a file" message.
  EXPECT_TRUE(
      error_text(execute_edit_file(folder, project())).starts_with("Failed to read file: "));
}

}  // namespace
}  // namespace tandri
