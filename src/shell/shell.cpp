#include "shell/shell.h"

#include <fmt/format.h>
#include <gtk/gtk.h>

#include <fstream>
#include <iterator>
#include <string>

#include "app/run.h"
#include "app/startup.h"
#include "shell/app_context.h"
#include "shell/gobject_ptr.h"
#include "shell/main_window.h"
#include "shell/software_rendering.h"

namespace tandri::shell {

namespace {

// WebKitWebDriver starts the app with "--automation"; only then may it be driven.
bool started_for_automation() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string line{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  size_t start = line.find('\0');  // skip the program name
  while (start != std::string::npos && start + 1 < line.size()) {
    size_t end = line.find('\0', start + 1);
    if (line.compare(start + 1, end - start - 1, "--automation") == 0) return true;
    start = end;
  }
  return false;
}

// Without a session bus the settings store cannot save (the file picker writes its state
// there) and only warns on every try; keep such settings in memory instead.
void use_memory_settings_without_session_bus() {
  if (g_getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr) return;
  const char* runtime = g_getenv("XDG_RUNTIME_DIR");
  std::string bus = runtime ? std::string(runtime) + "/bus" : "";
  if (!bus.empty() && g_file_test(bus.c_str(), G_FILE_TEST_EXISTS)) return;
  g_setenv("GSETTINGS_BACKEND", "memory", FALSE);
}

struct Session {
  std::shared_ptr<AppState> state;
  const AppContext* context;
  bool automation;
  std::unique_ptr<MainWindow> window;
  bool opened = false;
};

void on_activate(GtkApplication* app, gpointer data) {
  auto& session = *static_cast<Session*>(data);
  if (session.opened) return;
  session.opened = true;
  if (!session.window)
    session.window =
        std::make_unique<MainWindow>(session.state, *session.context, session.automation);
  session.window->open(app);
  app_setup(session.state);
}

}  // namespace

int run_main_window(std::shared_ptr<AppState> state) {
  const AppContext context = build_app_context_on_own_thread();
  Session session{std::move(state), &context, started_for_automation(), nullptr, false};

  use_memory_settings_without_session_bus();
  // WebKit keeps its caches under the XDG folders of this name.
  g_set_prgname("quorvel-tandri");
  g_set_application_name(context.product_name.c_str());
  // GTK and WebKit have started no threads yet (only the JavaScript allocator's scavenger runs,
  // and it reads no environment), so the environment may change here for a moment.
  if (!session.automation && renders_in_software()) keep_window_process_off_gl();
  // GTK would print a warning and exit with status 1 when it finds no display; this is a
  // failure to run the application like any other, so it gets the fatal stop.
  if (!gtk_init_check(nullptr, nullptr)) {
    const char* display = gdk_get_display_arg_name();
    if (display == nullptr) display = g_getenv("DISPLAY");
    fatal_stop(fmt::format("Failed to run the application: cannot open display: {}",
                           display != nullptr ? display : ""));
  }
  // As soon as the display is open, the web view is made and its page load begun: the web
  // process starts up while the application registers and the window is built.
  session.window = std::make_unique<MainWindow>(session.state, context, session.automation);
  // Not unique: a second start opens a second window rather than asking the first one over
  // D-Bus, and nothing waits for a session bus.
  GObjectPtr<GtkApplication> app(
      gtk_application_new(context.identifier.c_str(), G_APPLICATION_NON_UNIQUE));
  g_signal_connect(app.get(), "activate", G_CALLBACK(on_activate), &session);
  int status = g_application_run(G_APPLICATION(app.get()), 0, nullptr);
  session.window.reset();
  return status;
}

}  // namespace tandri::shell
