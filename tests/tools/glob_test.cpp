/*
 * Tests the glob matcher and the glob tool against a temporary tree. Fixture tests rebuild the
 * same tree in SetUp, compile a pattern against the folder with GlobPattern::compile, and collect
 * each GlobMatch through walk's callback, which returns true to keep walking. Tool tests call
 * execute_glob instead and compare its formatted text or error message. The cases cover name
 * order, "**", link cycles, unreadable folders, bad syntax, limits, NUL bytes and the answer size
 * cap.
 */
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "tools/builtin_tools.h"
#include "tools/glob_walker.h"
#include "tree.h"

namespace tandri {
namespace {

using tandri::testing::make_link_ladder;
using tandri::testing::make_tree;
using tandri::testing::TempDir;

class GlobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The names mix a dot-file, a dot-folder, an uppercase name, brackets and a two-byte UTF-8
    // name. The expected lists show byte order: "." and "Z" sort before lowercase, and the UTF-8
    // name sorts last.
    make_tree(dir.path(), {{"a.c", ""},
                           {"b.h", ""},
                           {".hidden.c", ""},
                           {"Zed.c", ""},
                           {"dir/c.c", ""},
                           {"dir/sub/d.c", ""},
                           {".git/e.c", ""},
                           {"x[1].txt", ""},
                           {"\xC3\xBC.c", ""}});
  }

  // Paths found below the folder, relative to it.
  std::vector<std::string> walk(const std::string& pattern) {
    // EXPECT rather than ASSERT lets the case loop go on after a bad pattern; the early return
    // then gives an empty list.
    auto compiled = GlobPattern::compile(dir.path().string(), pattern);
    EXPECT_TRUE(compiled.ok()) << compiled.error();
    std::vector<std::string> found;
    if (!compiled.ok()) return found;
    // Match paths come back as base plus "/" plus the relative part; for example, "<base>/dir/c.c"
    // is cut to "dir/c.c".
    const std::string prefix = dir.path().string() + "/";
    compiled->walk([&](const GlobMatch& match) {
      found.push_back(match.path.substr(prefix.size()));
      return true;
    });
    return found;
  }

  TempDir dir;
};

TEST_F(GlobTest, MatchesAndWalksInNameOrder) {
  struct Case {
    std::string pattern;
    std::vector<std::string> expected;
  };
  // As the expectations show, a bare "**" or a trailing "/" yields folders only, "//" collapses
  // while "./" stays in the output, and matching is case-sensitive.
  const Case cases[] = {
      {"*.c", {".hidden.c", "Zed.c", "a.c", "\xC3\xBC.c"}},
      {"**/*.c", {".git/e.c", ".hidden.c", "Zed.c", "a.c", "dir/c.c", "dir/sub/d.c", "\xC3\xBC.c"}},
      {"?.c", {"a.c", "\xC3\xBC.c"}},
      {"[a-b].*", {"a.c", "b.h"}},
      {"[!a-z]*", {".git", ".hidden.c", "Zed.c", "\xC3\xBC.c"}},
      {"x[[]1].txt", {"x[1].txt"}},
      {"*.C", {}},
      {"dir/**", {"dir/sub"}},
      {"**", {".git", "dir", "dir/sub"}},
      {"**/sub/*.c", {"dir/sub/d.c"}},
      {"dir/*/", {"dir/sub"}},
      {"dir/*", {"dir/c.c", "dir/sub"}},
      {"dir//sub/d.c", {"dir/sub/d.c"}},
      {"dir/./c.c", {"dir/./c.c"}},
      {"nothing/*", {}},
      {"a.c/*", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(walk(c.pattern), c.expected) << c.pattern;
}

TEST_F(GlobTest, TheBaseFolderIsTakenLiterally) {
  make_tree(dir.path(), {{"in[1]/f.txt", ""}, {"in1/g.txt", ""}});
  // The brackets in the base are not a character class: "in1" would match one, yet only
  // "in[1]/f.txt" is found.
  auto compiled = GlobPattern::compile((dir / "in[1]").string(), "*.txt");
  ASSERT_TRUE(compiled.ok());
  std::vector<std::string> found;
  compiled->walk([&](const GlobMatch& match) {
    found.push_back(match.path);
    return true;
  });
  EXPECT_EQ(found, std::vector<std::string>{(dir / "in[1]/f.txt").string()});
}

TEST_F(GlobTest, LinkCyclesAreWalkedOnce) {
  // "dir/up" leads back to the top folder, so "**" could reach d.c again as "dir/up/dir/sub/d.c";
  // one such repeat is allowed, but no endless loop.
  std::filesystem::create_directory_symlink("..", dir / "dir/up");
  const auto found = walk("**/d.c");
  EXPECT_EQ(found.front(), "dir/sub/d.c");
  EXPECT_LE(found.size(), 2u);  // at most once more through the link, never endlessly
}

TEST_F(GlobTest, NoFolderIsWalkedTwiceHoweverManyLinksLeadThere) {
  make_link_ladder(dir / "ladder");
  const auto found = walk("ladder/**/leaf.txt");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0], "ladder/l0/a/a/a/a/a/a/a/a/a/a/a/a/leaf.txt");
  // A second "**" walks the folders again for its own part of the pattern.
  EXPECT_EQ(walk("ladder/**/l11/**/leaf.txt").size(), 1u);
}

TEST_F(GlobTest, UnreadableFoldersAreSkipped) {
  // Root ignores permission bits, so the locked folder would still be read.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  make_tree(dir.path(), {{"locked/f.c", ""}});
  // With no permissions the folder cannot be listed. The walk skips it, and matches elsewhere
  // still come back.
  std::filesystem::permissions(dir / "locked", std::filesystem::perms::none);
  EXPECT_EQ(walk("**/f.c"), std::vector<std::string>{});
  EXPECT_EQ(walk("**/a.c"), std::vector<std::string>{"a.c"});
}

TEST_F(GlobTest, InvalidPatterns) {
  // "**" must stand alone as a whole segment, so "***", "a**" and "**b" are rejected; "[abc" and
  // "[!" are never closed.
  for (const char* pattern : {"***", "a**", "**b/c", "[abc", "x/[!"}) {
    auto result = execute_glob({{"pattern", pattern}}, dir.path().string());
    ASSERT_FALSE(result.ok()) << pattern;
    EXPECT_TRUE(
        result.error().starts_with("Invalid glob pattern: Pattern syntax error near position "))
        << result.error();
  }
}

TEST_F(GlobTest, ToolShowsPathsRelativeToTheProject) {
  const ProjectPath project = dir.path().string();
  EXPECT_EQ(*execute_glob({{"pattern", "**/*.h"}}, project), "b.h");
  EXPECT_EQ(*execute_glob({{"pattern", "dir/*"}}, project), "dir/c.c\ndir/sub");
  // An explicit path is used as given, even when relative.
  EXPECT_EQ(*execute_glob({{"pattern", "*.h"}, {"path", project->c_str()}}, std::nullopt),
            (dir / "b.h").string());
  EXPECT_EQ(*execute_glob({{"pattern", "*.nothing"}}, project),
            "No files found matching pattern: *.nothing");
  // A limit of 0 reports no files, though four match.
  EXPECT_EQ(*execute_glob({{"pattern", "*.c"}, {"limit", 0}}, project),
            "No files found matching pattern: *.c");
  EXPECT_EQ(*execute_glob({{"pattern", "*.c"}, {"limit", 2}}, project),
            ".hidden.c\nZed.c\n\n[Showing 2 of 4 matches]");
  // A limit given as the string "2" does not limit to 2: all four names are returned.
  EXPECT_EQ(*execute_glob({{"pattern", "*.c"}, {"limit", "2"}}, project),
            ".hidden.c\nZed.c\na.c\n\xC3\xBC.c");
  EXPECT_EQ(execute_glob({{"limit", 2}}, project).error(), "Missing 'pattern' parameter");
}

TEST_F(GlobTest, PatternsFromDotOrRootStandAlone) {
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir / "dir");
  TempDir elsewhere;
  const auto relative =
      execute_glob({{"pattern", "./*.c"}, {"path", "/nowhere"}}, elsewhere.path().string());
  const auto plain = execute_glob({{"pattern", "sub/*.c"}}, std::nullopt);
  std::filesystem::current_path(previous);
  EXPECT_EQ(*relative, "c.c");
  EXPECT_EQ(*plain, "sub/d.c");
  EXPECT_EQ(*execute_glob({{"pattern", (dir / "dir/*.c").string()}}, elsewhere.path().string()),
            (dir / "dir/c.c").string());
}

// The system would read a path only up to the NUL; no name holds one.
TEST_F(GlobTest, PatternsHoldingNulFindNothing) {
  // The string is built from a length-8 view so that the NUL in the middle is kept.
  const std::string pattern(std::string_view("a.c\0.txt", 8));
  EXPECT_EQ(*execute_glob({{"pattern", pattern}}, dir.path().string()),
            "No files found matching pattern: " + pattern);
  const std::string base = dir.path().string() + std::string(std::string_view("\0x", 2));
  EXPECT_EQ(*execute_glob({{"pattern", "a.c"}, {"path", base}}, std::nullopt),
            "No files found matching pattern: a.c");
}

TEST(GlobLimits, DefaultLimitAndTail) {
  TempDir dir;
  // This creates f000 to f149. The default limit shows f000 to f099 with a tail. "f0*.txt" matches
  // exactly those 100 names, so no tail follows.
  for (int i = 0; i < 150; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%03d.txt", i);
    make_tree(dir.path(), {{name, ""}});
  }
  const ProjectPath project = dir.path().string();
  const std::string all = *execute_glob({{"pattern", "*.txt"}}, project);
  EXPECT_TRUE(all.starts_with("f000.txt\nf001.txt\n"));
  EXPECT_TRUE(all.ends_with("f099.txt\n\n[Showing 100 of 150 matches]"))
      << all.substr(all.size() - 80);
  const std::string hundred = *execute_glob({{"pattern", "f0*.txt"}}, project);
  EXPECT_TRUE(hundred.ends_with("f099.txt")) << hundred.substr(hundred.size() - 40);
}

// Twelve links with long names, each leading back to their own folder: "*/*/*/*" reaches
// 12^4 paths of about 1 KB each, past the answer cap when all are asked for.
TEST(GlobLimits, AnswersPastTheCapAreRefused) {
  TempDir dir;
  for (int i = 0; i < 12; ++i) {
    const std::string name = std::string(240, 'x') + std::to_string(i);
    std::filesystem::create_directory_symlink(".", dir / name);
  }
  const ProjectPath project = dir.path().string();
  const auto all = execute_glob({{"pattern", "*/*/*/*"}, {"limit", 100000}}, project);
  ASSERT_FALSE(all.ok());
  EXPECT_EQ(all.error(),
            "Glob result too large to return at once: the matching paths exceed 16 MiB. Use a "
            "smaller limit (the number of paths to return) or a narrower pattern.");
  const auto some = execute_glob({{"pattern", "*/*/*/*"}}, project);
  ASSERT_TRUE(some.ok()) << some.error();
  EXPECT_TRUE(some->ends_with("\n\n[Showing 100 of 20736 matches]"))
      << some->substr(some->size() - 80);
}

}  // namespace
}  // namespace tandri
