#include <gtest/gtest.h>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include "support/peak_memory.h"
#include "support/temp_dir.h"
#include "tools/builtin_tools.h"
#include "tree.h"

namespace tandri {
namespace {

using tandri::testing::make_tree;
using tandri::testing::peak_growth;
using tandri::testing::TempDir;

class ListDirTest : public ::testing::Test {
 protected:
  std::string list(json input) {
    auto result = execute_list_dir(input, dir.path().string());
    EXPECT_TRUE(result.ok()) << result.error();
    return result.ok() ? *result : result.error();
  }
  TempDir dir;
};

TEST_F(ListDirTest, FlatListingPutsFoldersFirstWithSizes) {
  make_tree(dir.path(), {{"src/", ""},
                         {"b.txt", std::string(1536, 'x')},
                         {"A.md", std::string(10, 'x')},
                         {".env", ""},
                         {"node_modules/", ""}});
  EXPECT_EQ(list(json::object()),
            "\U0001F4C1 node_modules/\n\U0001F4C1 src/\n\U0001F4C4 .env (0 B)\n"
            "\U0001F4C4 A.md (10 B)\n\U0001F4C4 b.txt (1.5 KB)");
}

TEST_F(ListDirTest, SizeTexts) {
  struct Case {
    std::uintmax_t size;
    std::string text;
  };
  const Case cases[] = {{1023, "1023 B"},    {1024, "1.0 KB"},       {1048575, "1024.0 KB"},
                        {1048576, "1.0 MB"}, {1073741824, "1.0 GB"}, {5368709120, "5.0 GB"}};
  for (const auto& c : cases) {
    TempDir one;
    make_tree(one.path(), {{"f", ""}});
    std::filesystem::resize_file(one / "f", c.size);  // sparse: takes no room
    EXPECT_EQ(*execute_list_dir({{"path", one.path().string()}}, std::nullopt),
              "\U0001F4C4 f (" + c.text + ")");
  }
}

TEST_F(ListDirTest, RecursiveTreeLeavesOutHiddenAndBulkyNames) {
  make_tree(dir.path(), {{"src/main.c", ""},
                         {"src/lib/util.c", ""},
                         {"src/lib/deep/deeper/x.c", ""},
                         {"src/.cache/x", ""},
                         {"node_modules/pkg/index.js", ""},
                         {"target", ""},
                         {"__pycache__/m.pyc", ""},
                         {"README", ""}});
  std::filesystem::create_directory_symlink("src", dir / "zlink");
  EXPECT_EQ(list({{"recursive", true}}),
            "\U0001F4C1 src/\n  \U0001F4C1 lib/\n    \U0001F4C1 deep/\n"
            "      \U0001F4C1 deeper/\n    \U0001F4C4 util.c\n  \U0001F4C4 main.c\n"
            "\U0001F4C4 README\n\U0001F4C4 zlink");
  EXPECT_EQ(list({{"recursive", true}, {"max_depth", 0}}),
            "\U0001F4C1 src/\n\U0001F4C4 README\n\U0001F4C4 zlink");
  EXPECT_EQ(list({{"recursive", true}, {"max_depth", "0"}}),
            list({{"recursive", true}, {"max_depth", 3}}));
  EXPECT_EQ(list({{"recursive", "true"}}).substr(0, 20), list(json::object()).substr(0, 20));
}

TEST_F(ListDirTest, EmptyAndErrors) {
  make_tree(dir.path(), {{"empty/", ""}, {"hidden/.only", ""}, {"file.txt", ""}});
  EXPECT_EQ(list({{"path", "empty"}}), "Directory is empty");
  EXPECT_EQ(list({{"path", "hidden"}, {"recursive", true}}), "Directory is empty");
  EXPECT_EQ(execute_list_dir({{"path", "file.txt"}}, dir.path().string()).error(),
            "Path is not a directory: file.txt");
  EXPECT_EQ(execute_list_dir({{"path", "missing"}}, dir.path().string()).error(),
            "Directory not found: missing");
  EXPECT_EQ(execute_list_dir(json::object(), std::string("/no/such/project")).error(),
            "Directory not found: /no/such/project");
}

// A tree whose listing passes 16 MiB is refused once the listing gets there: the whole tree
// is never held. Each byte of a name that is not UTF-8 lists as U+FFFD, three bytes, so 64
// folders of 1000 such files make a listing of about 48 MiB.
TEST_F(ListDirTest, ARecursiveListingPast16MiBIsRefusedBeforeItIsHeld) {
  for (int folder = 0; folder < 64; ++folder) {
    const auto path = dir / fmt::format("{:02}", folder);
    std::filesystem::create_directory(path);
    const int folder_fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder_fd, 0);
    for (int i = 0; i < 1000; ++i) {
      const std::string name = fmt::format("{:03}", i) + std::string(250, '\xff');
      const int fd = ::openat(folder_fd, name.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
      ASSERT_GE(fd, 0);
      ::close(fd);
    }
    ::close(folder_fd);
  }

  mallopt(M_MMAP_THRESHOLD, 256 << 10);  // so that the listing's buffers show once freed
  ToolResult result = std::string();
  const auto growth = peak_growth([&] {
    result = execute_list_dir({{"recursive", true}, {"max_depth", 1}}, dir.path().string());
  });
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(),
            "Directory listing too large to return at once: the tree exceeds 16 MiB. Use a "
            "smaller max_depth (the number of folder levels to list) or a narrower path.");

  // Less deep, the same tree lists as before.
  auto shallow = execute_list_dir({{"recursive", true}, {"max_depth", 0}}, dir.path().string());
  EXPECT_EQ(shallow->size(), 64 * std::string_view("\U0001F4C1 00/\n").size() - 1);

  // At most the listing up to the limit, briefly twice while its buffer grows; listed whole
  // with every line kept on the side, it would be about 100 MiB.
  if (!growth) GTEST_SKIP() << "the peak resident size cannot be restarted here";
  EXPECT_LT(*growth, std::size_t{40} << 20) << "the peak grew by " << (*growth >> 20) << " MiB";
}

// A folder whose flat listing passes 16 MiB is refused as it is read: its entries are never
// all held. Each byte of a name that is not UTF-8 lists as U+FFFD, three bytes, so each file
// named here takes 761 bytes of the listing.
TEST_F(ListDirTest, AFlatListingPast16MiBIsRefusedBeforeItIsHeld) {
  const int folder_fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder_fd, 0);
  const auto add_file = [&](const std::string& name) {
    const int fd = ::openat(folder_fd, name.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  };
  const auto name_of = [](std::size_t i) {
    return fmt::format("{:05}", i) + std::string(248, '\xff');
  };
  const std::size_t line_bytes = std::string_view("\U0001F4C4 00000 (0 B)\n").size() + 3 * 248;

  // Files up to 16 MiB, and one more whose name makes up the rest to the byte.
  const std::size_t files = kMaxToolAnswerBytes / line_bytes;
  const std::size_t rest =
      kMaxToolAnswerBytes - files * line_bytes - std::string_view("\U0001F4C4  (0 B)").size();
  ASSERT_LE(rest, 254u);
  std::string expected;
  for (std::size_t i = 0; i < files; ++i) {
    add_file(name_of(i));
    expected += fmt::format("\U0001F4C4 {:05}", i);
    for (int j = 0; j < 248; ++j) expected += "\uFFFD";
    expected += " (0 B)\n";
  }
  add_file(std::string(rest, 'x'));
  expected += "\U0001F4C4 " + std::string(rest, 'x') + " (0 B)";

  auto at_limit = execute_list_dir(json::object(), dir.path().string());
  ASSERT_TRUE(at_limit.ok()) << at_limit.error();
  EXPECT_EQ(at_limit->size(), kMaxToolAnswerBytes);
  EXPECT_TRUE(*at_limit == expected);
  at_limit = std::string();
  expected = std::string();

  std::filesystem::rename(dir / std::string(rest, 'x'), dir / std::string(rest + 1, 'x'));
  EXPECT_FALSE(execute_list_dir(json::object(), dir.path().string()).ok()) << "a byte past";

  for (std::size_t i = files; i < 48000; ++i) add_file(name_of(i));
  ::close(folder_fd);
  mallopt(M_MMAP_THRESHOLD, 256 << 10);  // so that the listing's buffers show once freed
  ToolResult result = std::string();
  const auto growth =
      peak_growth([&] { result = execute_list_dir(json::object(), dir.path().string()); });
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(),
            "Directory listing too large to return at once: the folder's entries exceed 16 MiB. "
            "Use glob with a pattern and a limit (the number of paths to return) to list part "
            "of it.");

  // At most the entries up to the limit, each name held as read and as text (about 29 MiB);
  // listed whole, the 48000 entries and their 35 MiB listing took about 110 MiB.
  if (!growth) GTEST_SKIP() << "the peak resident size cannot be restarted here";
  EXPECT_LT(*growth, std::size_t{40} << 20) << "the peak grew by " << (*growth >> 20) << " MiB";
}

}  // namespace
}  // namespace tandri
