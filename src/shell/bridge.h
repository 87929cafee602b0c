#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>

#include "app/app_state.h"
#include "shell/app_context.h"
#include "shell/page_link.h"

namespace tandri::shell {

// Page -> native calls and native -> page events for the main window's web view. Calls
// arrive as {call, cmd, args}: the app's commands go to the dispatcher, the shell's own
// services ("plugin:…") are checked against the capability set first. Every call is answered
// with {ok, value} under its `call` id, which the page's script turns into a resolved or
// rejected promise.
class Bridge {
 public:
  Bridge(std::shared_ptr<AppState> state, const AppContext& context, GtkWindow* window,
         WebKitWebView* view);
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Registers the message handler and the page scripts; before the first page loads.
  void install(WebKitUserContentManager* manager);

  // The window that the view was placed in: the parent of the shell's dialogs. Until then
  // (`window` may be null at construction) they open without a parent.
  void attach_window(GtkWindow* window) { window_ = window; }

  // A new document is loading: the old one's subscriptions go.
  void page_started() { link_->clear_listeners(); }
  // A new document has replaced the old one: answers to the old one's calls are dropped.
  void page_committed() { link_->document_replaced(); }

  // The window is closing: events stop and late answers are dropped, before the view goes.
  void close() { link_->close(); }

 private:
  static void on_message(WebKitUserContentManager* manager, WebKitJavascriptResult* message,
                         gpointer self);
  void handle(JSCValue* message);

  std::shared_ptr<AppState> state_;
  const AppContext& context_;
  GtkWindow* window_;
  std::shared_ptr<PageLink> link_;
  std::shared_ptr<WindowEvents> events_;
};

// Whether `uri` is a page of the app's own origin.
bool is_app_uri(const char* uri);

}  // namespace tandri::shell
