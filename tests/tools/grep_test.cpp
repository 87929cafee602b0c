#include <malloc.h>
#include <re2/re2.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/peak_memory.h"
#include "support/temp_dir.h"
#include "support/thread_limit.h"
#include "tools/builtin_tools.h"
#include "tools/grep_search.h"
#include "tools/read_buffer.h"
#include "tools/text_lines.h"
#include "tree.h"

namespace tandri {
namespace {

using tandri::testing::make_tree;
using tandri::testing::peak_growth;
using tandri::testing::TempDir;

// A file holding one line of `nuls` NULs (valid UTF-8 that "^" matches), sparse on disk,
// then `after`.
void write_nul_line(const std::filesystem::path& path, std::size_t nuls,
                    const std::string& after = "") {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).close();
  std::filesystem::resize_file(path, nuls);
  std::ofstream(path, std::ios::binary | std::ios::app) << after;
}

std::size_t in_mib(std::size_t bytes) {
  return bytes >> 20;
}

class GrepTest : public ::testing::Test {
 protected:
  std::string grep(json input) {
    auto result = execute_grep(input, dir.path().string());
    EXPECT_TRUE(result.ok()) << result.error();
    return result.ok() ? *result : result.error();
  }

  TempDir dir;
};

TEST_F(GrepTest, FindsLinesAcrossTheTreeInWalkOrder) {
  make_tree(dir.path(), {{"b.txt", "alpha\nbeta\n"},
                         {"a.txt", "beta one\r\nno\nbeta two"},
                         {".hidden/c.txt", "beta hidden\n"},
                         {"sub/d.ts", "beta typed\n"},
                         {"e.ts", "beta top\n"}});
  EXPECT_EQ(grep({{"pattern", "beta"}}),
            ".hidden/c.txt:1> beta hidden\na.txt:1> beta one\na.txt:3> beta two\nb.txt:2> beta\n"
            "e.ts:1> beta top\nsub/d.ts:1> beta typed");
  EXPECT_EQ(grep({{"pattern", "beta"}, {"glob", "*.ts"}}), "e.ts:1> beta top");
  EXPECT_EQ(grep({{"pattern", "beta"}, {"glob", "**/*.ts"}}),
            "e.ts:1> beta top\nsub/d.ts:1> beta typed");
  EXPECT_EQ(grep({{"pattern", "BETA"}, {"case_insensitive", true}, {"glob", "*.ts"}}),
            "e.ts:1> beta top");
  EXPECT_EQ(grep({{"pattern", "BETA"}, {"case_insensitive", "true"}}),
            "No matches found for pattern: BETA");
  EXPECT_EQ(grep({{"pattern", "one$"}}), "a.txt:1> beta one");
}

TEST_F(GrepTest, NoFolderIsSearchedTwiceHoweverManyLinksLeadThere) {
  testing::make_link_ladder(dir.path());
  EXPECT_EQ(grep({{"pattern", "leaf"}, {"limit", 100000}}),
            "l0/a/a/a/a/a/a/a/a/a/a/a/a/leaf.txt:1> leaf");
}

TEST_F(GrepTest, FileModeIgnoresTheGlobAndCountsTheWholeFile) {
  make_tree(dir.path(), {{"f.txt", "m1\nx\nm2\nm3\nm4\n"}});
  const std::string file = (dir / "f.txt").string();
  EXPECT_EQ(grep({{"pattern", "m"}, {"path", file}, {"glob", "*.none"}, {"limit", 2}}),
            "f.txt:1> m1\nf.txt:3> m2\n\n[Showing 2 of 4 matches]");
  // One match with its context goes past the limit; the tail counts matches.
  EXPECT_EQ(grep({{"pattern", "m"}, {"path", file}, {"limit", 2}, {"context", 1}}),
            "f.txt:1> m1\nf.txt:2: x\n---\n\n[Showing 2 of 4 matches]");
  EXPECT_EQ(grep({{"pattern", "m"}, {"path", file}, {"limit", 0}}),
            "No matches found for pattern: m");
}

TEST_F(GrepTest, ContextLines) {
  make_tree(dir.path(), {{"f.txt", "one\ntwo\nthree\n"}});
  EXPECT_EQ(grep({{"pattern", "one"}, {"context", 1}}), "f.txt:1> one\nf.txt:2: two\n---");
  EXPECT_EQ(grep({{"pattern", "t"}, {"context", 1}}),
            "f.txt:1: one\nf.txt:2> two\nf.txt:3: three\n---\n"
            "f.txt:2: two\nf.txt:3> three\n---");
  EXPECT_EQ(grep({{"pattern", "three"}, {"context", 5}}),
            "f.txt:1: one\nf.txt:2: two\nf.txt:3> three\n---");
  EXPECT_EQ(grep({{"pattern", "two"}, {"context", -1}}), "f.txt:2> two");
}

TEST_F(GrepTest, FolderModeStopsWalkingOnceTheListIsFull) {
  // a.txt fills the list; b.txt is never searched, so its matches are not counted.
  make_tree(dir.path(), {{"a.txt", "hit\nhit\nhit\n"}, {"b.txt", "hit\nhit\n"}});
  EXPECT_EQ(grep({{"pattern", "hit"}, {"limit", 2}}),
            "a.txt:1> hit\na.txt:2> hit\n\n[Showing 2 of 3 matches]");
  EXPECT_EQ(grep({{"pattern", "hit"}, {"limit", 3}}), "a.txt:1> hit\na.txt:2> hit\na.txt:3> hit");
  EXPECT_EQ(grep({{"pattern", "hit"}, {"limit", 4}}),
            "a.txt:1> hit\na.txt:2> hit\na.txt:3> hit\nb.txt:1> hit\n\n[Showing 4 of 5 matches]");
  EXPECT_EQ(grep({{"pattern", "hit"}, {"limit", 0}}), "No matches found for pattern: hit");
}

TEST_F(GrepTest, SkipsFilesThatAreNotUtf8) {
  std::string wide;  // a megabyte of three-byte characters: some straddle two read pieces
  for (int i = 0; i < 400000; ++i) wide += "\xE2\x82\xAC";
  make_tree(dir.path(), {{"bin.dat", "match\n\xFF\xFE\n"},
                         {"cut.txt", "match\n\xE2\x82"},
                         {"ok.txt", "match\n"},
                         {"wide.txt", wide + "\nmatch\n"}});
  EXPECT_EQ(grep({{"pattern", "match"}}), "ok.txt:1> match\nwide.txt:2> match");
}

// Files of any size are searched; only a line longer than a piece cannot be. Searched
// alone, such a file is an error naming the line; in a folder it is skipped like a file that
// is not text. Sparse files: the zeros cost no disk.
TEST_F(GrepTest, SearchesFilesOfAnySizeButNotLinesLongerThanAPiece) {
  // a: line 2 is exactly a piece long; b: line 2 is a byte longer; c: line 3 is.
  make_tree(dir.path(), {{"a.txt", "needle\n"}, {"b.txt", "needle\n"}, {"c.txt", "hay\nneedle\n"}});
  std::filesystem::resize_file(dir / "a.txt", 7 + kTextPieceBytes);
  std::filesystem::resize_file(dir / "b.txt", 7 + kTextPieceBytes + 1);
  std::filesystem::resize_file(dir / "c.txt", 11 + kTextPieceBytes + 1);
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
    std::ofstream(dir / name, std::ios::app) << "\nneedle\n";
  }

  EXPECT_EQ(grep({{"pattern", "needle"}}), "a.txt:1> needle\na.txt:3> needle");
  auto error_for = [&](const char* name) {
    const auto result = execute_grep({{"pattern", "needle"}, {"path", (dir / name).string()}},
                                     std::nullopt);
    return result.ok() ? "answered: " + *result : result.error();
  };
  auto long_line = [&](const char* name, int line) {
    return "Cannot search " + (dir / name).string() + ": line " + std::to_string(line) +
           " is longer than 32 MiB, the longest line grep can test. read_file with offset and "
           "limit can show the lines around it.";
  };
  EXPECT_EQ(error_for("b.txt"), long_line("b.txt", 2));
  EXPECT_EQ(error_for("c.txt"), long_line("c.txt", 3));
}

// A log far longer than a piece is searched to its end, as a file and in a folder, with
// little memory: here 108 MiB, whose last line holds the error that matters.
TEST_F(GrepTest, SearchesALargeLogToItsEndInLittleMemory) {
  mallopt(M_MMAP_THRESHOLD, 256 << 10);
  constexpr int kLines = 1'600'000;
  constexpr int kErrorEvery = 400'000;
  auto log_line = [](int i) {
    if (i == kLines + 1) return std::string("2026-12-17 ERROR disk full");
    return fmt::format("2026-12-17 08:{:02}:{:02} {} request {:07} served in {} ms by worker {}",
                       i / 60 % 60, i % 60, i % kErrorEvery == 0 ? "ERROR" : "INFO ", i, i % 97,
                       i % 13);
  };
  {
    std::filesystem::create_directories(dir / "logs");
    std::ofstream log(dir / "logs/app.log", std::ios::binary);
    for (int i = 1; i <= kLines; ++i) log << log_line(i) << '\n';
    log << log_line(kLines + 1);
  }
  ASSERT_GT(std::filesystem::file_size(dir / "logs/app.log"), 3 * kTextPieceBytes);
  const std::string file = (dir / "logs/app.log").string();
  auto shown = [&](int i, char mark) {
    return "logs/app.log:" + std::to_string(i) + mark + " " + log_line(i);
  };
  const std::string last = shown(kLines + 1, '>');
  std::string errors, errors_in_context;
  for (int i = kErrorEvery; i <= kLines; i += kErrorEvery) {
    errors += shown(i, '>') + "\n";
    errors_in_context += shown(i - 1, ':') + "\n" + shown(i, '>') + "\n" + shown(i + 1, ':') +
                         "\n---\n";
  }
  errors_in_context += shown(kLines, ':') + "\n" + last + "\n---";

  struct Case {
    json input;
    std::string answer;
  };
  const Case cases[] = {
      {{{"pattern", "ERROR disk"}, {"path", file}}, last},
      {{{"pattern", "ERROR disk"}}, last},
      {{{"pattern", "ERROR"}, {"path", file}}, errors + last},
      {{{"pattern", "ERROR"}, {"path", file}, {"limit", 1}},
       shown(kErrorEvery, '>') + "\n\n[Showing 1 of 5 matches]"},
      {{{"pattern", "ERROR"}, {"context", 1}}, errors_in_context},
  };
  for (const auto& c : cases) {
    std::string answer;
    const auto growth = peak_growth([&] { answer = grep(c.input); });
    EXPECT_EQ(answer, c.answer) << c.input.dump();
    if (growth) {
      EXPECT_LT(in_mib(*growth), 32u) << c.input.dump();
    }
  }
}

// Bytes this process has read so far, from the kernel's count; nothing when not kept.
std::optional<std::uint64_t> bytes_read() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return std::nullopt;
}

// What a search costs is bounded by what it reads: a file is given up at the limit even
// when it never ends, and at its first piece that is not text.
TEST_F(GrepTest, ReadsNoFurtherThanItMust) {
  if (!bytes_read()) GTEST_SKIP() << "the kernel keeps no I/O counts here";
  auto read_by_grep = [&](const std::string& path) {
    const std::uint64_t before = *bytes_read();
    EXPECT_EQ(grep({{"pattern", "needle"}, {"path", path}}),
              "No matches found for pattern: needle");
    return *bytes_read() - before;
  };
  // Reports size 0 but holds an entry for every page of the address space (zeros where
  // nothing is mapped, which is valid UTF-8): it goes on far beyond the limit.
  if (::access("/proc/self/pagemap", R_OK) == 0) {
    EXPECT_LT(read_by_grep("/proc/self/pagemap"), kTextPieceBytes + (std::size_t{4} << 20));
  }
  // Reports about 128 TiB, which a virtual file's size does not mean: skipped unread.
  if (::access("/proc/kcore", R_OK) == 0) {
    EXPECT_LT(read_by_grep("/proc/kcore"), 1u << 20);
  }
  make_tree(dir.path(), {{"binary.dat", "needle\n\xFF\n"}});
  std::filesystem::resize_file(dir / "binary.dat", kTextPieceBytes / 2);
  EXPECT_LT(read_by_grep((dir / "binary.dat").string()), std::size_t{1} << 20);
}

// A folder whose answer is full before a large log: the thread that took the log ahead of
// need gives it up within a window, so the search reads about what it reads without the
// log. The log is sparse: 4 GiB of NULs, a line every MiB.
TEST_F(GrepTest, FilesSearchedAheadAreGivenUpOnceTheAnswerIsFull) {
  if (!bytes_read()) GTEST_SKIP() << "the kernel keeps no I/O counts here";
  std::string needles;
  for (int i = 1; i <= 60; ++i) needles += fmt::format("NEEDLE {}\n", i);
  make_tree(dir.path(),
            {{"a.txt", needles}, {"b.txt", "hay\n"}, {"c.txt", "hay\n"}, {"d.txt", "hay\n"}});
  std::string expected;
  for (int i = 1; i <= 50; ++i) expected += fmt::format("a.txt:{}> NEEDLE {}\n", i, i);
  expected += "\n[Showing 50 of 60 matches]";
  auto read_by_grep = [&] {
    const std::uint64_t before = *bytes_read();
    EXPECT_EQ(grep({{"pattern", "NEEDLE"}}), expected);
    return *bytes_read() - before;
  };
  const std::uint64_t without_log = read_by_grep();

  constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
  constexpr std::uint64_t kLogBytes = std::uint64_t{4} << 30;
  {
    std::ofstream log(dir / "e_big.log", std::ios::binary);
    for (std::uint64_t at = kMiB - 1; at < kLogBytes; at += kMiB) log.seekp(at).put('\n');
  }
  ASSERT_EQ(std::filesystem::file_size(dir / "e_big.log"), kLogBytes);
  EXPECT_LT(read_by_grep(), without_log + 8 * kMiB);
}

// A process at its thread limit (a container's pids limit reached) still searches, with
// the threads it can start or on the calling thread alone, and answers as with all of them:
// a file long enough to be counted on several threads, and a folder.
TEST_F(GrepTest, SearchesWithWhateverThreadsCanStart) {
  if (!testing::thread_limit_binds(0)) GTEST_SKIP() << "no process limit binds here";
  std::string log;
  for (int i = 0; log.size() <= kTextPieceBytes + (std::size_t{8} << 20); ++i) {
    log += fmt::format("{} request {} served\n", i % 200'000 == 7 ? "ERROR" : "INFO ", i);
  }
  make_tree(dir.path(), {{"a.txt", "ERROR first\n"}, {"big.log", log}});
  std::filesystem::permissions(
      dir.path(), std::filesystem::perms::others_read | std::filesystem::perms::others_exec,
      std::filesystem::perm_options::add);
  const json inputs[] = {
      {{"pattern", "ERROR"}, {"path", (dir / "big.log").string()}, {"limit", 3}},
      {{"pattern", "ERROR"}, {"context", 1}},
  };
  auto answers = [&] {
    std::string text;
    for (const auto& input : inputs) {
      const auto result = execute_grep(input, dir.path().string());
      text += (result.ok() ? *result : "error: " + result.error()) + "\n====\n";
    }
    return text;
  };
  const std::string with_all = answers();
  ASSERT_EQ(with_all.find("error: "), std::string::npos) << with_all;
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (unsigned spare : {0u, 1u, 2u}) {
    // Only root can leave room for some threads but not all.
    if (!testing::thread_limit_binds(spare)) continue;
    EXPECT_EXIT(testing::finish_with_spare_threads(spare, answers, with_all),
                ::testing::ExitedWithCode(0), "")
        << "spare threads: " << spare;
  }
}

// Files of virtual file systems report size 0, or sizes that mean nothing; they are read to
// their end all the same (within a piece).
TEST_F(GrepTest, ReadsVirtualFilesToTheirEnd) {
  if (::access("/proc/self/status", R_OK) != 0) GTEST_SKIP() << "no /proc here";
  const std::string answer = grep({{"pattern", "^VmPeak:"}, {"path", "/proc/self/status"}});
  EXPECT_TRUE(answer.starts_with("/proc/self/status:")) << answer;
  EXPECT_NE(answer.find("> VmPeak:"), std::string::npos) << answer;
}

// The engine folds the Kelvin sign into "k" and the long s into "s"; the quick search for a
// literal before the engine runs must let such lines through.
TEST_F(GrepTest, CaseInsensitiveMatchesFoldedLetters) {
  make_tree(dir.path(), {{"units.txt",
                          "300 \xE2\x84\xAA"
                          "elvin\nkelvin\nnothing\n"},
                         {"old.txt", "Mi\xC5\xBF\xC5\xBFissippi\n"}});
  EXPECT_EQ(grep({{"pattern", "KELVIN"}, {"case_insensitive", true}}),
            "units.txt:1> 300 \xE2\x84\xAA"
            "elvin\nunits.txt:2> kelvin");
  EXPECT_EQ(grep({{"pattern", "kelvin"}}), "units.txt:2> kelvin");
  EXPECT_EQ(grep({{"pattern", "(?i)mississippi"}}), "old.txt:1> Mi\xC5\xBF\xC5\xBFissippi");
  EXPECT_EQ(grep({{"pattern", "\\x{212A}elvin"}}),
            "units.txt:1> 300 \xE2\x84\xAA"
            "elvin");
}

// The system would read a path only up to the NUL; no name holds one.
TEST_F(GrepTest, PathsHoldingNulFindNothing) {
  make_tree(dir.path(), {{"a", "first\n"}});
  const std::string file = (dir / "a").string() + std::string(std::string_view("\0.txt", 5));
  EXPECT_EQ(execute_grep({{"pattern", "first"}, {"path", file}}, std::nullopt).error(),
            "Path not found: " + file);
  EXPECT_EQ(grep({{"pattern", "first"}, {"glob", std::string(std::string_view("a\0*", 3))}}),
            "No matches found for pattern: first");
}

TEST_F(GrepTest, Errors) {
  make_tree(dir.path(), {{"f.txt", "x\n"}});
  EXPECT_EQ(execute_grep({{"path", "."}}, std::nullopt).error(), "Missing 'pattern' parameter");
  const auto bad_regex = execute_grep({{"pattern", "a("}, {"path", "/no/such"}}, std::nullopt);
  EXPECT_TRUE(bad_regex.error().starts_with("Invalid regex pattern: ")) << bad_regex.error();
  EXPECT_EQ(execute_grep({{"pattern", "x"}, {"path", "/no/such"}}, std::nullopt).error(),
            "Path not found: /no/such");
  const auto bad_glob = execute_grep({{"pattern", "x"}, {"glob", "[x"}}, dir.path().string());
  EXPECT_TRUE(bad_glob.error().starts_with("Invalid glob pattern: ")) << bad_glob.error();
}

TEST_F(GrepTest, ManyFilesKeepTheirOrderAndTheLimitRule) {
  std::string expected;
  for (int i = 0; i < 700; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "d%d/f%04d.txt", i % 7, i);
    make_tree(dir.path(), {{name, i % 3 == 0 ? "needle here\nhay\nneedle again\n" : "hay\n"}});
  }
  std::vector<std::string> lines;
  for (int d = 0; d < 7; ++d) {
    for (int i = d; i < 700; i += 7) {
      if (i % 3 != 0) continue;
      char name[32];
      std::snprintf(name, sizeof name, "d%d/f%04d.txt", d, i);
      lines.push_back(std::string(name) + ":1> needle here");
      lines.push_back(std::string(name) + ":3> needle again");
    }
  }
  auto joined = [&](std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += (i ? "\n" : "") + lines[i];
    return text;
  };
  EXPECT_EQ(grep({{"pattern", "needle"}, {"limit", 100000}}), joined(lines.size()));
  EXPECT_EQ(grep({{"pattern", "needle"}, {"limit", 301}}),
            joined(301) + "\n\n[Showing 301 of 302 matches]");
  EXPECT_EQ(grep({{"pattern", "needle"}}), joined(50));
}

// The threads searching ahead keep what they found within a budget of bytes, however much
// each file gives: here the first file fills the result while they meet files of one long
// line (as minified bundles are), whose hits are as large as the file.
TEST_F(GrepTest, SearchingAheadHoldsLittleWhateverTheFilesAhead) {
  mallopt(M_MMAP_THRESHOLD, 256 << 10);  // freed big buffers leave the process
  // Logs of short lines first: searching them keeps the batch the result waits for busy.
  std::string log;
  for (int i = 0; i < (1 << 20); ++i) log += "x\n";
  for (const char* name : {"a0.log", "a1.log", "a2.log", "a3.log"}) {
    make_tree(dir.path(), {{name, log}});
  }
  for (int i = 0; i < 150; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "b%03d.js", i);
    write_nul_line(dir / name, std::size_t{4} << 20);
  }

  std::string answer;
  const auto growth = peak_growth([&] { answer = grep({{"pattern", "^"}}); });
  std::string expected;
  for (int i = 1; i <= 50; ++i) expected += "a0.log:" + std::to_string(i) + "> x\n";
  expected += "\n[Showing 50 of 1048576 matches]";
  EXPECT_EQ(answer, expected);
  if (!growth) GTEST_SKIP() << "the peak resident size cannot be restarted here";
  EXPECT_LT(in_mib(*growth), 128u);
}

// No answer passes the cap: one at the cap comes out whole, one a byte longer is refused,
// from one file or across a folder, and the tail counts too. Matching lines past the cap
// are refused before they are built.
TEST_F(GrepTest, NoAnswerPassesTheSizeCap) {
  mallopt(M_MMAP_THRESHOLD, 256 << 10);
  constexpr std::size_t kCap = kMaxToolAnswerBytes;
  const std::string file = (dir / "one/a.txt").string();
  const std::string folder = (dir / "two").string();
  const std::string in_file = "one/a.txt:1> ";
  const std::string first = "two/a.txt:1> ", second = "\ntwo/b.txt:1> ";
  const std::string tail = "\n\n[Showing 1 of 2 matches]";
  const std::size_t half = kCap / 2;
  const std::size_t rest = kCap - half - first.size() - second.size();
  auto nuls = [](std::size_t count) { return std::string(count, '\0'); };
  struct Case {
    std::string name;
    std::function<void()> make;
    json input;
    std::string lines;  // the matching lines of the answer
    bool tail;          // whether "[Showing 1 of 2 matches]" follows them
  };
  const Case cases[] = {
      {"one file at the cap",
       [&] { write_nul_line(file, kCap - in_file.size()); },
       {{"pattern", "^"}, {"path", file}},
       in_file + nuls(kCap - in_file.size()),
       false},
      {"one file past the cap",
       [&] { write_nul_line(file, kCap - in_file.size() + 1); },
       {{"pattern", "^"}, {"path", file}},
       in_file + nuls(kCap - in_file.size() + 1),
       false},
      {"a folder at the cap",
       [&] {
         write_nul_line(dir / "two/a.txt", half);
         write_nul_line(dir / "two/b.txt", rest);
       },
       {{"pattern", "^"}, {"path", folder}},
       first + nuls(half) + second + nuls(rest),
       false},
      {"a folder past the cap",
       [&] {
         write_nul_line(dir / "two/a.txt", half);
         write_nul_line(dir / "two/b.txt", rest + 1);
       },
       {{"pattern", "^"}, {"path", folder}},
       first + nuls(half) + second + nuls(rest + 1),
       false},
      {"a tail at the cap",
       [&] { write_nul_line(file, kCap - in_file.size() - tail.size(), "\nx"); },
       {{"pattern", "^"}, {"path", file}, {"limit", 1}},
       in_file + nuls(kCap - in_file.size() - tail.size()),
       true},
      {"a tail past the cap",
       [&] { write_nul_line(file, kCap - in_file.size() - tail.size() + 1, "\nx"); },
       {{"pattern", "^"}, {"path", file}, {"limit", 1}},
       in_file + nuls(kCap - in_file.size() - tail.size() + 1),
       true},
  };
  for (const auto& c : cases) {
    c.make();
    const std::string answer = c.lines + (c.tail ? tail : "");
    ToolResult result = Err(std::string());
    const auto growth = peak_growth([&] { result = execute_grep(c.input, dir.path().string()); });
    if (answer.size() <= kCap) {
      ASSERT_TRUE(result.ok()) << c.name << ": " << result.error();
      EXPECT_EQ(result->size(), answer.size()) << c.name;
      EXPECT_TRUE(*result == answer) << c.name;
      continue;
    }
    ASSERT_FALSE(result.ok()) << c.name << ": answered " << result->size() << " bytes";
    EXPECT_EQ(result.error(),
              "Grep result too large to return at once: the matching lines exceed 16 MiB. Use "
              "a smaller limit (the number of matches to return), a narrower pattern or glob, "
              "or less context.")
        << c.name;
    if (growth && c.lines.size() > kCap) {
      EXPECT_LT(in_mib(*growth), in_mib(kCap * 3 / 2)) << c.name;
    }
  }
}

// An answer far past the cap (here 128 MiB) is refused as soon as it passes the cap: it is
// never held whole, nor searched to its end.
TEST_F(GrepTest, AnAnswerFarPastTheCapStopsTheSearchAtTheCap) {
  mallopt(M_MMAP_THRESHOLD, 256 << 10);
  for (int i = 0; i < 64; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%03d.txt", i);
    write_nul_line(dir / name, std::size_t{2} << 20);
  }
  ToolResult result = Err(std::string());
  const auto growth = peak_growth([&] {
    result = execute_grep({{"pattern", "^"}, {"limit", 10000000}}, dir.path().string());
  });
  ASSERT_FALSE(result.ok()) << "answered " << result->size() << " bytes";
  EXPECT_TRUE(result.error().starts_with("Grep result too large")) << result.error();
  if (!growth) GTEST_SKIP() << "the peak resident size cannot be restarted here";
  EXPECT_LT(in_mib(*growth), 128u);
}

// Every search strategy must find exactly the lines a plain line-by-line test finds.
TEST(LineSearcher, AgreesWithTestingEachLine) {
  const std::string patterns[] = {
      "abc",
      "ab|cd",
      "^a",
      "c$",
      "^$",
      "a.c",
      "\\Aab",
      "b\\z",
      "(?-m)^b",
      "[a-c]+d",
      "d(a|b)c",
      "",
      "\\bab\\b",
      "x*",
      "(?i)ABC",
      "abc\\nab",
      "[^a]",
      "\\s$",
      "a\\r",
      "cab$",
      "b(?-m:$)",
      "abc|dab",
      "(?i)abcd|bbb",
      "ab[cd]a",
      "^abc$",
      // The Kelvin sign and the long s fold into "k" and "s".
      "ask",
      "(?i)ASK|bks",
      "\\x{212A}sa",
      "a\\x{17F}k",
      "(?i:sk)ab",
      "(?-i)skab",
  };
  const std::string_view alphabet[] = {"a", "b", "c", "d", " ", "\n",           "\r",
                                       "A", "B", "k", "s", "K", "\xE2\x84\xAA", "\xC5\xBF"};
  std::mt19937 random(7);
  for (const auto& pattern : patterns) {
    for (bool fold : {false, true}) {
      auto searcher = LineSearcher::compile(pattern, fold);
      ASSERT_TRUE(searcher.ok()) << pattern;
      re2::RE2::Options options;
      options.set_case_sensitive(!fold);
      re2::RE2 re(pattern, options);
      for (int round = 0; round < 300; ++round) {
        std::string text;
        const int length = static_cast<int>(random() % 40);
        for (int i = 0; i < length; ++i) text += alphabet[random() % std::size(alphabet)];

        std::string expected;
        std::uint64_t count = 0;
        const auto lines = split_lines(text);
        for (std::size_t i = 0; i < lines.size(); ++i) {
          if (!re2::RE2::PartialMatch(lines[i], re)) continue;
          if (count++ > 0) expected += '\n';
          expected += "f:" + std::to_string(i + 1) + "> " + std::string(lines[i]);
        }
        const FileHits hits = searcher->search(text, "f", std::nullopt, 0, {1000, 1000000});
        std::string got;
        for (std::size_t i = 0; i < hits.groups.size(); ++i)
          got += (i ? "\n" : "") + hits.groups[i];
        EXPECT_EQ(got, expected) << "pattern " << pattern << " text "
                                 << ::testing::PrintToString(text);
        EXPECT_EQ(hits.matches, count);
      }
    }
  }
}

// Read in pieces, a file gives exactly what reading it whole gives: the same groups with
// their context lines across the edges of pieces, the same count, the same point where the
// answer's room runs out. Pieces here are a few bytes, so a file is dozens of them.
TEST(LineSearcher, ReadingInPiecesGivesWhatReadingWholeGives) {
  TempDir dir;
  const std::string file = (dir / "f.txt").string();
  const std::string patterns[] = {"hit", "h.t|^$", "t\\z"};  // literal, whole text, line by line
  const std::string_view alphabet[] = {"h", "i", "t", "x", " ", "\n", "\n", "\r\n", "\xC3\xA9"};
  std::mt19937 random(11);
  ReadBuffer buffer;  // one for all files, as each searching thread has
  // A new file each time: truncating one makes the file system flush it first.
  auto write = [&](const std::string& text) {
    std::filesystem::remove(file);
    std::ofstream(file, std::ios::binary) << text;
  };
  auto hits_text = [](const FileHits& hits) {
    std::string text = std::to_string(hits.matches) + (hits.overflows ? " overflows" : "");
    for (std::size_t i = 0; i < hits.groups.size(); ++i) {
      text += "\n[" + std::to_string(hits.group_sizes[i]) + "] " + hits.groups[i];
    }
    return text;
  };

  struct Case {
    std::string pattern;
    std::string text;
    std::size_t piece;
    std::uint64_t context;
    AnswerRoom room;
  };
  auto check = [&](const Case& c) {
    auto searcher = LineSearcher::compile(c.pattern, false);
    ASSERT_TRUE(searcher.ok()) << c.pattern;
    const std::string name = c.pattern + " in " + ::testing::PrintToString(c.text) +
                             " piece " + std::to_string(c.piece) + " context " +
                             std::to_string(c.context) + " room " +
                             std::to_string(c.room.elements) + "/" + std::to_string(c.room.bytes) +
                             (c.room.exact ? " exact" : "");
    write(c.text);
    const FileHits whole = searcher->search(c.text, "f", std::nullopt, c.context, c.room);
    TextFileReader reader(buffer, file, c.piece);
    const FileHits pieces = searcher->search(reader, "f", std::nullopt, c.context, c.room);
    EXPECT_EQ(hits_text(pieces), hits_text(whole)) << name;
    EXPECT_FALSE(pieces.long_line) << name;
    // Searched alone, stretches of it are counted on three threads first.
    TextFileReader alone(buffer, file, c.piece);
    const FileHits in_stretches =
        searcher->search_alone(alone, "f", std::nullopt, c.context, c.room, 3);
    EXPECT_EQ(hits_text(in_stretches), hits_text(whole)) << name << " (alone)";

    // Bytes that are not UTF-8 in the last piece: the file is not text, and has no hits.
    // (A refused answer is settled where it passes the room; the file is read no further.)
    if (pieces.overflows && c.room.exact) return;
    write(c.text + "\xFF");
    TextFileReader not_text(buffer, file, c.piece);
    EXPECT_EQ(hits_text(searcher->search(not_text, "f", std::nullopt, c.context, c.room)), "0")
        << name;
    TextFileReader not_text_alone(buffer, file, c.piece);
    EXPECT_EQ(hits_text(searcher->search_alone(not_text_alone, "f", std::nullopt, c.context,
                                               c.room, 3)),
              "0")
        << name << " (alone)";
  };

  // The line before a piece's edge is too long for any group, so it is not kept for the
  // next piece; the match after the edge must still count it in its group, which is too
  // large, though its other lines would fit.
  const std::string long_line(40, 'x');
  check({"hit", long_line + "\nhit\ny\n", 41, 1, {1000, 30}});

  for (const auto& pattern : patterns) {
    for (int round = 0; round < 400; ++round) {
      std::string text;
      const int length = static_cast<int>(random() % 300);
      for (int i = 0; i < length; ++i) text += alphabet[random() % std::size(alphabet)];
      std::size_t longest = 0;
      for (auto line : split_lines(text)) longest = std::max(longest, line.size() + 1);
      const std::size_t piece = longest + random() % 8;
      const std::uint64_t context = random() % 4;
      const AnswerRoom room{random() % 2 ? 1000 : random() % 12,
                            random() % 2 ? 1000000 : 20 + random() % 120, random() % 2 == 0};
      check({pattern, text, piece, context, room});
    }
  }
}

// A line longer than a piece ends the search of its file, which then holds no hits, with
// the line's number; a line of exactly a piece does not.
TEST(LineSearcher, ALineLongerThanAPieceEndsTheSearch) {
  TempDir dir;
  const std::string file = (dir / "f.txt").string();
  auto searcher = LineSearcher::compile("hit", false);
  ASSERT_TRUE(searcher.ok());
  struct Case {
    std::string text;
    std::optional<std::uint64_t> long_line;
    std::uint64_t matches;
  };
  const std::string piece(16, 'x');
  const Case cases[] = {
      {piece + "hit\nhit\n", 1, 0},
      {"hit\n" + piece + "\nhit\n", std::nullopt, 2},
      {"hit\n" + piece + "\r\nhit", 2, 0},
      {"hit\nhit\n" + piece + "x", 3, 0},
      {"hit\nhit\n" + piece, std::nullopt, 2},
      {"hit\n" + piece.substr(8) + "\n" + piece.substr(8) + "\n" + piece + "hit\nhit\n", 4, 0},
  };
  for (const auto& c : cases) {
    std::ofstream(file, std::ios::binary) << c.text;
    ReadBuffer buffer;
    TextFileReader reader(buffer, file, piece.size());
    const FileHits hits = searcher->search(reader, "f", std::nullopt, 1, {1000, 1000000});
    EXPECT_EQ(hits.long_line, c.long_line) << c.text;
    EXPECT_EQ(hits.matches, c.matches) << c.text;
    EXPECT_EQ(hits.groups.empty(), c.matches == 0) << c.text;
    TextFileReader alone(buffer, file, piece.size());
    const FileHits alone_hits =
        searcher->search_alone(alone, "f", std::nullopt, 1, {1000, 1000000}, 3);
    EXPECT_EQ(alone_hits.long_line, c.long_line) << c.text << " (alone)";
    EXPECT_EQ(alone_hits.matches, c.matches) << c.text << " (alone)";
  }
}

}  // namespace
}  // namespace tandri
