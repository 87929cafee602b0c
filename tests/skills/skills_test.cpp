/*
 * Tests the skill listing: front-matter parsing of SKILL.md text, the four built-in documents,
 * installing them into a fresh data folder, and reading whatever skill folders are present. The
 * folder tests point XDG_DATA_HOME at a temporary folder, so each starts with no skills folder at
 * all. get_skills_list installs the built-ins only when that folder is missing or has no entries,
 * and then prints two lines to stdout, which the tests capture. Listing skips folders it cannot
 * parse and sorts by name bytes.
 */
#include "skills/skills.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/app_fixture.h"
#include "support/temp_dir.h"

namespace tandri {
namespace {

using tandri::testing::AppFixture;
using tandri::testing::ScopedEnv;
using tandri::testing::TempDir;

// Creates the folder as needed and writes SKILL.md in binary mode, so CRLF and other bytes reach
// the parser exactly as given.
void write_skill(const std::filesystem::path& folder, const std::string& text) {
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "SKILL.md", std::ios::binary) << text;
}

std::vector<std::string> names(const std::vector<SkillInfo>& skills) {
  std::vector<std::string> out;
  for (const auto& skill : skills) out.push_back(skill.name);
  return out;
}

TEST(SkillFrontMatter, Parsing) {
  struct Case {
    std::string text;
    std::optional<std::pair<std::string, std::string>> expected;
  };
  // Front matter must open with --- at the very first byte, and the first later --- closes it,
  // even inside a value. Keys must match exactly, with no capitals or space before the colon.
  // Values are trimmed of whitespace, including an em space, and keep their quotes. A repeated key
  // takes the later value.
  const Case cases[] = {
      {"---\nname: pdf\ndescription: Works with PDFs\nlicense: x\n---\nbody",
       std::pair{"pdf", "Works with PDFs"}},
      {"---\r\nname: a\r\ndescription: b\r\n---\r\n", std::pair{"a", "b"}},
      {"---\n  name:   spaced  \n\tdescription:\t\"quoted\" \n---",
       std::pair{"spaced", "\"quoted\""}},
      {"---\nname:\ndescription: empty name\n---", std::pair{"", "empty name"}},
      {"---\nname: a\ndescription: one\ndescription: two\n---", std::pair{"a", "two"}},
      {"---\nname: a\ndescription: before---after\n", std::pair{"a", "before"}},
      {"---name: inline\ndescription: d\n---", std::pair{"inline", "d"}},
      {"---\nName: a\ndescription: d\n---", std::nullopt},
      {"---\nname : a\ndescription: d\n---", std::nullopt},
      {"---\nname: a\n---", std::nullopt},
      {"---\ndescription: d\n---", std::nullopt},
      {"---\nname: a\ndescription: d\n", std::nullopt},
      {"name: a\ndescription: d\n", std::nullopt},
      {"\n---\nname: a\ndescription: d\n---", std::nullopt},
      {"---\nname: a\ndescription: d\xE2\x80\x83\n---", std::pair{"a", "d"}},  // em space
  };
  for (const auto& c : cases) {
    const auto skill = parse_skill_front_matter(c.text);
    ASSERT_EQ(skill.has_value(), c.expected.has_value()) << c.text;
    if (skill) {
      EXPECT_EQ(skill->name, c.expected->first) << c.text;
      EXPECT_EQ(skill->description, c.expected->second) << c.text;
    }
  }
}

TEST(SkillFrontMatter, BuiltinDocuments) {
  // Built-in order is pdf, docx, xlsx, pptx; the flag says whether that skill's description is
  // wrapped in double quotes.
  const std::pair<std::string, bool> expected[] = {
      {"pdf", false}, {"docx", true}, {"xlsx", true}, {"pptx", true}};
  ASSERT_EQ(builtin_skills().size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    const auto& skill = builtin_skills()[i];
    EXPECT_EQ(skill.name, expected[i].first);
    const auto info = parse_skill_front_matter(skill.document);
    ASSERT_TRUE(info.has_value()) << skill.name;
    EXPECT_EQ(info->name, skill.name);
    const bool quoted = info->description.starts_with('"') && info->description.ends_with('"');
    EXPECT_EQ(quoted, expected[i].second) << skill.name;
    // Three front-matter lines, then a body.
    const auto close = skill.document.find("\n---\n");
    ASSERT_NE(close, std::string_view::npos);
    const auto front = skill.document.substr(4, close - 4);
    EXPECT_EQ(std::count(front.begin(), front.end(), '\n'), 2) << skill.name;
    EXPECT_TRUE(front.find("\nlicense: ") != std::string_view::npos) << skill.name;
    // Everything from the closing marker on must exceed 3000 bytes, so each built-in has a real
    // body.
    EXPECT_GT(skill.document.size() - close, 3000u) << skill.name;
  }
}

class SkillsFolderTest : public ::testing::Test {
 protected:
  TempDir data;
  // Declared after data, so the variable is set once the folder exists and restored before the
  // folder is removed.
  ScopedEnv env{"XDG_DATA_HOME", data.path().c_str()};
  std::filesystem::path folder() const { return data / "quorvel-tandri/skills"; }
};

TEST_F(SkillsFolderTest, AFreshProfileGetsTheBuiltinSkills) {
  EXPECT_EQ(*skills_dir(), folder());
  EXPECT_FALSE(std::filesystem::exists(folder()));  // skills_dir touches nothing

  ::testing::internal::CaptureStdout();
  // The first listing on a missing folder installs the built-ins, announces it, and returns them
  // sorted by name.
  const auto skills = get_skills_list();
  const std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed, "Installing default skills to " + folder().string() +
                         "\nDefault skills installed successfully!\n");
  EXPECT_EQ(names(skills), (std::vector<std::string>{"docx", "pdf", "pptx", "xlsx"}));
  // docx sorts first, and its description keeps its surrounding quotes.
  EXPECT_TRUE(skills[0].description.starts_with("\"Create, edit and analyse Word"));

  // Deleting one skill does not bring it back while others remain.
  std::filesystem::remove_all(folder() / "pdf");
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(names(get_skills_list()), (std::vector<std::string>{"docx", "pptx", "xlsx"}));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");

  // Emptying the folder does.
  for (const auto& entry : std::filesystem::directory_iterator(folder())) {
    std::filesystem::remove_all(entry.path());
  }
  ::testing::internal::CaptureStdout();
  // An emptied folder counts as fresh again, so all four return; the output is captured only to
  // keep it off the console.
  EXPECT_EQ(get_skills_list().size(), 4u);
  ::testing::internal::GetCapturedStdout();
}

TEST_F(SkillsFolderTest, AnyEntryPreventsTheInstallation) {
  std::filesystem::create_directories(folder());
  // A stray file blocks installation, and so does an empty subfolder, which itself lists nothing
  // because it has no SKILL.md.
  std::ofstream(folder() / "stray.txt") << "x";
  EXPECT_EQ(get_skills_list().size(), 0u);
  std::filesystem::remove(folder() / "stray.txt");
  std::filesystem::create_directories(folder() / "empty");
  EXPECT_EQ(get_skills_list().size(), 0u);
}

TEST_F(SkillsFolderTest, ListingSkipsWhatCannotBeReadAndSortsByBytes) {
  write_skill(folder() / "b", "---\nname: beta\ndescription: second\n---\n");
  write_skill(folder() / "a", "---\nname: Zulu\ndescription: capital first\n---\n");
  write_skill(folder() / "dup1", "---\nname: beta\ndescription: again\n---\n");
  write_skill(folder() / "nofront", "# just markdown\n");
  write_skill(folder() / "noclose", "---\nname: x\ndescription: y\n");
  write_skill(folder() / "latin1", "---\nname: bad\ndescription: caf\xE9\n---\n");
  std::filesystem::create_directories(folder() / "nofile");
  std::ofstream(folder() / "loose.md") << "---\nname: loose\ndescription: file\n---\n";
  std::filesystem::create_directory_symlink(folder() / "b", folder() / "linked");

  // Only four entries are listed. nofront, noclose, latin1 and nofile are skipped, and loose.md is
  // ignored because it is not in a folder. The symlinked folder is read like any other. Duplicate
  // names are kept, and the byte-order sort puts capital Z before lowercase b.
  const auto skills = get_skills_list();
  // There are three betas because two folders declare that name and the symlink repeats b's entry.
  ASSERT_EQ(names(skills), (std::vector<std::string>{"Zulu", "beta", "beta", "beta"}));
  std::multiset<std::string> descriptions;
  for (const auto& skill : skills) descriptions.insert(skill.description);
  EXPECT_EQ(descriptions,
            (std::multiset<std::string>{"capital first", "second", "again", "second"}));
}

TEST_F(SkillsFolderTest, CommandAnswersTheList) {
  // The command runs through the dispatcher in the same environment, so the fresh folder gets the
  // built-ins. The answer is an array of name/description objects in sorted order, with pdf
  // second.
  AppFixture app;
  ::testing::internal::CaptureStdout();
  const Answer answer = app.call("get_skills_list");
  ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(answer.ok);
  ASSERT_EQ(answer.value.size(), 4u);
  EXPECT_EQ(answer.value[1].dump().substr(0, 30), R"({"name":"pdf","description":"P)");
}

TEST(SkillsFolder, NoDataFolder) {
  // With neither XDG_DATA_HOME nor HOME there is no folder to work from: skills_dir reports an
  // error and the listing is just empty.
  ScopedEnv no_data("XDG_DATA_HOME", nullptr);
  ScopedEnv no_home("HOME", nullptr);
  EXPECT_EQ(skills_dir().error(), "Could not determine app data directory");
  EXPECT_EQ(get_skills_list().size(), 0u);
}

}  // namespace
}  // namespace tandri
