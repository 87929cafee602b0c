#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "tools/builtin_tools.h"
#include "tree.h"

namespace tandri {
namespace {

using tandri::testing::make_tree;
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

}  // namespace
}  // namespace tandri
