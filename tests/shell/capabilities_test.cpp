/*
 * Checks the main window's default command grant, the refusals outside it, the denial message text
 * and the glob matching used on window labels. allows() takes a command, a window label and a flag
 * for local origin. It must refuse when the command, the window or the origin falls outside the
 * grant.
 */
#include "shell/capabilities.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace tandri::shell {
namespace {

TEST(CapabilitySet, GrantsTheMainWindowItsDefaultSets) {
  auto grant = CapabilitySet::main_window_grant();
  std::set<std::string> commands;
  // Every permission is tied to the exact pattern "main". Since the set size must equal the list
  // size, no command is granted twice.
  for (const auto& permission : grant.permissions()) {
    commands.insert(permission.command);
    EXPECT_EQ(permission.window_pattern, "main");
  }
  EXPECT_EQ(commands.size(), 96u);
  EXPECT_EQ(commands.size(), grant.permissions().size());
  for (const char* command :
       {"plugin:event|listen", "plugin:event|unlisten", "plugin:event|emit", "plugin:event|emit_to",
        "plugin:dialog|open", "plugin:dialog|save", "plugin:dialog|message", "plugin:shell|open",
        "plugin:path|join", "plugin:window|internal_toggle_maximize", "plugin:resources|close"})
    EXPECT_TRUE(grant.allows(command, "main", true)) << command;
}

TEST(CapabilitySet, RefusesWhatIsNotGranted) {
  auto grant = CapabilitySet::main_window_grant();
  struct Case {
    const char* command;
    const char* window;
    bool local;
  };
  // Each case changes one thing from a granted call: an ungranted command, another label, a label
  // that only starts with main, a non-local origin, or a command without its plugin prefix.
  for (auto [command, window, local] : {
           Case{"plugin:shell|execute", "main", true},
           Case{"plugin:window|close", "main", true},
           Case{"plugin:fs|read_file", "main", true},
           Case{"plugin:event|listen", "settings", true},
           Case{"plugin:event|listen", "mainframe", true},
           Case{"plugin:dialog|open", "main", false},
           Case{"event|listen", "main", true},
           Case{"get_settings", "main", true},
       })
    EXPECT_FALSE(grant.allows(command, window, local)) << command << " " << window;
  EXPECT_EQ(not_allowed_message("plugin:shell|execute"),
            "Command plugin:shell|execute not allowed by ACL");
}

// '*' matches any run of characters, the empty run included, and '?' matches exactly one. Patterns
// are anchored at both ends, so "m?in" fails on "min" because '?' cannot match nothing.
TEST(GlobMatch, MatchesLabels) {
  EXPECT_TRUE(glob_match("main", "main"));
  EXPECT_FALSE(glob_match("main", "main2"));
  EXPECT_FALSE(glob_match("main", ""));
  EXPECT_TRUE(glob_match("*", ""));
  EXPECT_TRUE(glob_match("ma*", "main"));
  EXPECT_TRUE(glob_match("*-view", "task-view"));
  EXPECT_TRUE(glob_match("m?in", "main"));
  EXPECT_FALSE(glob_match("m?in", "min"));
  EXPECT_TRUE(glob_match("a*b*c", "axxbyyc"));
  EXPECT_FALSE(glob_match("a*b*c", "axxbyy"));
}

}  // namespace
}  // namespace tandri::shell
