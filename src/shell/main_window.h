#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <deque>
#include <memory>

#include "app/app_state.h"
#include "shell/app_context.h"
#include "shell/bridge.h"
#include "shell/gobject_ptr.h"

namespace tandri::shell {

// The app's one window: a GTK window holding the web view that shows the embedded page.
class MainWindow {
 public:
  // Creates the web view and begins loading the page, so that the web process starts while
  // the rest of the window is built; GTK must be initialised. `automation`: the app was
  // started by WebKitWebDriver, which may then drive this view.
  MainWindow(std::shared_ptr<AppState> state, const AppContext& context, bool automation);
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Builds the GTK window around the view and shows it. Once only.
  void open(GtkApplication* app);

 private:
  WebKitWebView* create_view(bool automation);
  void load_page();
  void on_destroy();
  void on_web_process_terminated();

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);

  const AppContext& context_;
  GtkWidget* window_ = nullptr;              // owned by GTK; null until opened and once destroyed
  WebKitWebView* view_ = nullptr;            // owned by the window once opened; null once destroyed
  GObjectPtr<WebKitWebView> unplaced_view_;  // holds the view until the window takes it
  std::unique_ptr<Bridge> bridge_;
  std::deque<std::chrono::steady_clock::time_point> reloads_;
};

}  // namespace tandri::shell
