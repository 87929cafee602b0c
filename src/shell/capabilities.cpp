/*
 * Holds the shell-service commands granted to the main window and answers whether a call may run.
 * The grant expands a fixed table of groups into "plugin:group|command" names, each bound to the
 * window pattern "main"; a check needs a local caller, an exact command name and a window label
 * the pattern matches by glob.
 */
#include "shell/capabilities.h"

#include <fmt/format.h>

#include <initializer_list>

namespace tandri::shell {

namespace {

// A service group and the command names granted within it.
struct Group {
  std::string_view name;
  std::initializer_list<std::string_view> commands;
};

// The default sets granted to the main window, group by group.
const std::initializer_list<Group> kGrantedGroups = {
    {"event", {"listen", "unlisten", "emit", "emit_to"}},
    {"dialog", {"open", "save", "message"}},
    {"shell", {"open"}},
    {"app",
     {"version", "name", "identifier", "bundle_type", "shell_version", "register_listener",
      "remove_listener", "supports_multiple_windows"}},
    {"path",
     {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename",
      "is_absolute"}},
    {"window",
     {"get_all_windows",
      "scale_factor",
      "inner_position",
      "outer_position",
      "inner_size",
      "outer_size",
      "is_fullscreen",
      "is_minimized",
      "is_maximized",
      "is_focused",
      "is_decorated",
      "is_resizable",
      "is_maximizable",
      "is_minimizable",
      "is_closable",
      "is_visible",
      "is_enabled",
      "is_always_on_top",
      "is_content_protected",
      "is_visible_on_all_workspaces",
      "title",
      "current_monitor",
      "primary_monitor",
      "monitor_from_point",
      "available_monitors",
      "cursor_position",
      "theme",
      "internal_toggle_maximize"}},
    {"webview",
     {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"}},
    {"menu",
     {"new",
      "append",
      "prepend",
      "insert",
      "remove",
      "remove_at",
      "items",
      "get",
      "popup",
      "create_default",
      "set_as_app_menu",
      "set_as_window_menu",
      "text",
      "set_text",
      "is_enabled",
      "set_enabled",
      "set_accelerator",
      "set_as_windows_menu_for_nsapp",
      "set_as_help_menu_for_nsapp",
      "is_checked",
      "set_checked",
      "set_icon"}},
    {"tray",
     {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title",
      "set_visible", "set_temp_dir_path", "set_icon_as_template", "set_show_menu_on_left_click",
      "set_icon_with_as_template"}},
    {"image", {"new", "from_bytes", "from_path", "rgba", "size"}},
    {"resources", {"close"}},
};

}  // namespace

CapabilitySet CapabilitySet::main_window_grant() {
  CapabilitySet set;
  for (const auto& group : kGrantedGroups)
    for (auto command : group.commands)
      set.permissions_.push_back({fmt::format("plugin:{}|{}", group.name, command), "main"});
  return set;
}

bool CapabilitySet::allows(std::string_view command, std::string_view window_label,
                           bool local) const {
  // Every permission is for local pages only: a remote page gets nothing.
  if (!local) return false;
  // A linear scan: the command must match exactly, and only the window label goes through the
  // glob.
  for (const auto& permission : permissions_)
    if (permission.command == command && glob_match(permission.window_pattern, window_label))
      return true;
  return false;
}

std::string not_allowed_message(std::string_view command) {
  return fmt::format("Command {} not allowed by ACL", command);
}

// '?' matches any one character and '*' any run, even none. On a mismatch the last star absorbs
// one more character and matching resumes after it. For "m*n" against "main" the star first takes
// nothing, 'n' fails against 'a' and 'i', then matches once the star holds "ai".
bool glob_match(std::string_view pattern, std::string_view text) {
  size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // With trailing stars skipped, a match needs the whole pattern used: "main*" matches "main",
  // "main?" does not.
  return p == pattern.size();
}

}  // namespace tandri::shell
