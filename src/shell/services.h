#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "commands/dispatcher.h"
#include "shell/page_link.h"

namespace tandri::shell {

// What a shell service may reach: the main window (null until the view is placed in it)
// and the page's link.
struct ServiceContext {
  GtkWindow* window;
  PageLink* link;
};

// Runs one of the shell's own services ("plugin:<group>|<command>") on the main thread,
// after the capability check. Returns false for a service this shell does not provide.
bool run_service(std::string_view command, const json& args, const ServiceContext& context,
                 Reply reply);

// Whether the link opener takes `target`: an e-mail, telephone, HTTP or HTTPS address.
bool is_openable_link(std::string_view target);

// Opens `uri` with the desktop's default handler; `done` gets the failure, if any.
void open_with_default_handler(GtkWindow* window, const std::string& uri,
                               std::function<void(std::optional<std::string>)> done);

// alert() and confirm() as native message boxes (the view's script-dialog signal).
gboolean show_script_dialog(WebKitWebView* view, WebKitScriptDialog* dialog, gpointer window);

}  // namespace tandri::shell
