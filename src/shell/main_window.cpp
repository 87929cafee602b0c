/*
 * Builds the app's single window and the web view inside it, and handles the view's signals. The
 * constructor makes the view, attaches the bridge and starts loading the page before any GTK
 * window exists; open() later wraps that view in a window and hands the window to the bridge. A
 * floating-reference holder keeps the view alive until the window's container takes it over.
 * Navigation is kept to the app's own origin. A crashed web process reloads the page up to a fixed
 * number of times per minute, and WebDriver sessions are pointed at this same view.
 */
#include "shell/main_window.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <string>

#include "shell/asset_scheme.h"
#include "shell/gobject_ptr.h"
#include "shell/page_scripts.h"
#include "shell/services.h"
#include "shell/software_rendering.h"
#include "shell/startup_probe.h"

namespace tandri::shell {

namespace {

// After a crash of the web process the page is reloaded, but not endlessly.
constexpr size_t kMaxReloads = 3;
// Crashes older than this are forgotten before the reload count is checked.
constexpr std::chrono::seconds kReloadWindow{60};

// Returns an owned reference to the decoded icon, or null when the loader cannot be made or the
// bytes do not decode as PNG; the loader itself is released on every path.
GdkPixbuf* load_icon(std::span<const unsigned char> png) {
  GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
  if (!loader || !gdk_pixbuf_loader_write(loader.get(), png.data(), png.size(), nullptr) ||
      !gdk_pixbuf_loader_close(loader.get(), nullptr))
    return nullptr;
  GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader.get());
  return icon ? GDK_PIXBUF(g_object_ref(icon)) : nullptr;
}

}  // namespace

MainWindow::MainWindow(std::shared_ptr<AppState> state, const AppContext& context, bool automation)
    : context_(context) {
  view_ = create_view(automation);
  // The new view starts with a floating reference; sinking it gives unplaced_view_ a real one, so
  // the view survives until a container takes it.
  unplaced_view_.reset(WEBKIT_WEB_VIEW(g_object_ref_sink(view_)));
  // The bridge is built before any window exists; open() hands it the window later.
  bridge_ = std::make_unique<Bridge>(std::move(state), context, nullptr, view_);
  bridge_->install(webkit_web_view_get_user_content_manager(view_));
  // Loading starts here so that the web process starts up while the caller finishes building the
  // window.
  load_page();
}

void MainWindow::open(GtkApplication* app) {
  // A second call does nothing, and so does a call made after the view has been placed or
  // destroyed.
  if (window_ != nullptr || !unplaced_view_) return;
  const WindowConfig& config = context_.window;
  window_ = gtk_application_window_new(app);
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, config.title.c_str());
  gtk_window_set_default_size(window, config.width, config.height);
  // Only the minimum fields are read, because the hint mask passed below is GDK_HINT_MIN_SIZE.
  GdkGeometry limits{};
  limits.min_width = config.min_width;
  limits.min_height = config.min_height;
  gtk_window_set_geometry_hints(window, nullptr, &limits, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(window, config.resizable);
  if (config.center) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  // With no decodable icon, the window keeps GTK's default icon; otherwise the window takes its
  // own reference and ours is dropped.
  if (GdkPixbuf* icon = load_icon(context_.window_icon_png)) {
    gtk_window_set_icon(window, icon);
    g_object_unref(icon);
  }
  bridge_->attach_window(window);
  // The container takes its own reference here, before unplaced_view_ drops ours on the next line;
  // done the other way round, the view would be freed.
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  unplaced_view_.reset();

  // The window calls back into this object when it is destroyed, so the MainWindow must outlive
  // its window.
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     static_cast<MainWindow*>(self)->on_destroy();
                   }),
                   this);
  gtk_widget_show_all(window_);
}

WebKitWebView* MainWindow::create_view(bool automation) {
  WebKitWebContext* web_context = webkit_web_context_get_default();
  // These settings apply to the shared default context, and so to every view made from it.
  webkit_web_context_set_cache_model(web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  register_asset_scheme(web_context);
  if (automation) {
    webkit_web_context_set_automation_allowed(web_context, TRUE);
    // The session handler gets `this`, so automation sessions started after this object is gone
    // would use a dangling pointer.
    g_signal_connect(web_context, "automation-started", G_CALLBACK(on_automation_started), this);
  }

  // Released when this function returns; the view receives the manager as a construct property.
  GObjectPtr<WebKitUserContentManager> content(webkit_user_content_manager_new());
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                            "user-content-manager", content.get(),
                                            "is-controlled-by-automation", automation, nullptr));

  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_javascript_can_access_clipboard(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  // Software rendering costs far less memory when there is no GPU to render with. WebDriver's
  // screenshots need WebKit's default policy, so a driven view keeps it.
  if (!automation && renders_in_software())
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  install_startup_probe(settings, content.get());

  g_signal_connect(view, "script-dialog",
                   G_CALLBACK(+[](WebKitWebView* view, WebKitScriptDialog* dialog, gpointer self) {
                     // window_ is read when the dialog arrives, so a page dialog shown before
                     // open() gets a null parent.
                     return show_script_dialog(view, dialog,
                                               static_cast<MainWindow*>(self)->window_);
                   }),
                   this);
  // Decides which navigations the view may follow; see on_decide_policy.
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  // window.close() and WebDriver's "close window" end here.
  g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer self) {
                     auto* main = static_cast<MainWindow*>(self);
                     // Destroying the window runs on_destroy through the "destroy" handler; before
                     // open() there is no window, so the request is ignored.
                     if (main->window_ != nullptr) gtk_widget_destroy(main->window_);
                   }),
                   this);
  g_signal_connect(view, "load-changed",
                   G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer self) {
                     auto* main = static_cast<MainWindow*>(self);
                     // The handlers are connected before the constructor makes the bridge and
                     // again after close(), so bridge_ is checked first.
                     if (!main->bridge_) return;
                     if (event == WEBKIT_LOAD_STARTED) main->bridge_->page_started();
                     if (event == WEBKIT_LOAD_COMMITTED) main->bridge_->page_committed();
                   }),
                   this);
  g_signal_connect(
      view, "web-process-terminated",
      G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
        static_cast<MainWindow*>(self)->on_web_process_terminated();
      }),
      this);
  return view;
}

void MainWindow::load_page() {
  std::string url = kAppOrigin;
  url += '/';
  url += context_.window.url;
  webkit_web_view_load_uri(view_, url.c_str());
}

void MainWindow::on_destroy() {
  // Producers first: events and late answers stop reaching the page, then the view goes.
  if (bridge_) bridge_->close();
  // From here on view_ is null, so later crash reloads and WebDriver requests for a view find
  // nothing.
  window_ = nullptr;
  view_ = nullptr;
}

// Example: crashes at 0 s, 10 s and 20 s each reload the page. A crash at 30 s finds three
// entries, reports "4 times" and leaves the page dead. A crash at 70 s first drops the 0 s entry
// (70 s old), finds two, and reloads.
void MainWindow::on_web_process_terminated() {
  auto now = std::chrono::steady_clock::now();
  while (!reloads_.empty() && now - reloads_.front() > kReloadWindow) reloads_.pop_front();
  // Pruning runs even without a view, so the record stays short.
  if (view_ == nullptr) return;
  if (reloads_.size() >= kMaxReloads) {
    std::fprintf(stderr, "The page stopped %zu times within a minute; not reloading it again\n",
                 reloads_.size() + 1);
    return;
  }
  reloads_.push_back(now);
  webkit_web_view_reload(view_);
}

void MainWindow::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                       gpointer self) {
  auto* main = static_cast<MainWindow*>(self);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, main->context_.product_name.c_str());
  webkit_application_info_set_version(info, 0, 1, 0);
  webkit_automation_session_set_application_info(session, info);
  // The session has been given the info, so our reference is dropped.
  webkit_application_info_unref(info);
  // The driver drives the one view there is.
  g_signal_connect(session, "create-web-view",
                   G_CALLBACK(+[](WebKitAutomationSession*, gpointer self) -> WebKitWebView* {
                     // No new view is ever made for the driver: this returns the existing one, or
                     // null once the window is destroyed.
                     return static_cast<MainWindow*>(self)->view_;
                   }),
                   main);
}

gboolean MainWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer self) {
  // Response decisions and any other types are left to WebKit's default handling.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  auto* main = static_cast<MainWindow*>(self);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // Only in-view navigation to the app's own origin goes ahead. A new-window request falls through
  // even for an app URI, so the view never opens a second window.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_app_uri(uri)) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // The view never leaves the app: outside links the user follows go to the desktop's
  // default handler.
  if (uri != nullptr && is_openable_link(uri) && main->window_ != nullptr &&
      webkit_navigation_action_is_user_gesture(action))
    open_with_default_handler(GTK_WINDOW(main->window_), uri, [](std::optional<std::string>) {});
  // Every request that reaches this point is ignored, including one just handed to the desktop.
  // Launch errors are discarded by the empty callback.
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

}  // namespace tandri::shell
