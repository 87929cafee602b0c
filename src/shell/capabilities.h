#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tandri::shell {

// One allowed command of the shell's own services ("plugin:<group>|<command>") for the
// windows whose label matches `window_pattern` (a glob), from pages the shell serves itself.
struct Permission {
  std::string command;
  std::string window_pattern;
};

// What the page of a window may call of the shell's own services. The app's commands are
// outside it: the dispatcher serves them without a check.
class CapabilitySet {
 public:
  // The one grant of this app: the core default sets, the dialog plugin's default set
  // (open, save, message) and the shell plugin's default set (open), for the main window.
  static CapabilitySet main_window_grant();

  // Whether `command` may run for a call from the window `window_label`; `local` says the
  // calling page was served from the asset set.
  bool allows(std::string_view command, std::string_view window_label, bool local) const;

  const std::vector<Permission>& permissions() const { return permissions_; }

 private:
  std::vector<Permission> permissions_;
};

// The rejection of a refused call: "Command {} not allowed by ACL".
std::string not_allowed_message(std::string_view command);

// Glob match with "*" (any run) and "?" (any one character).
bool glob_match(std::string_view pattern, std::string_view text);

}  // namespace tandri::shell
