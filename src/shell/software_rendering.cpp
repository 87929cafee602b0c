#include "shell/software_rendering.h"

#include <EGL/egl.h>
#include <gdk/gdk.h>

#include <filesystem>

namespace tandri::shell {

namespace {

// Sets a variable that was unset for as long as it lives.
class TemporaryEnv {
 public:
  TemporaryEnv(const char* name, const char* value) : name_(name) { g_setenv(name, value, TRUE); }
  TemporaryEnv(const TemporaryEnv&) = delete;
  TemporaryEnv& operator=(const TemporaryEnv&) = delete;
  ~TemporaryEnv() { g_unsetenv(name_); }

 private:
  const char* name_;
};

}  // namespace

bool renders_in_software() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec))
    if (entry.path().filename().string().starts_with("renderD")) return false;
  return true;
}

void keep_window_process_off_gl() {
  // A user who chose GL settings of their own keeps them.
  if (g_getenv("GDK_GL") != nullptr || g_getenv("__EGL_VENDOR_LIBRARY_DIRS") != nullptr ||
      g_getenv("__EGL_VENDOR_LIBRARY_FILENAMES") != nullptr)
    return;
  TemporaryEnv no_gtk_gl("GDK_GL", "disable");
  TemporaryEnv no_egl_vendors("__EGL_VENDOR_LIBRARY_DIRS", "/dev/null");
  // The EGL dispatcher reads its vendor list once, on the first call: it finds none, and
  // WebKit then takes the web process's frames in shared memory.
  eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  // GDK reads GDK_GL here, before it opens the display.
  int argc = 0;
  char* no_args[] = {nullptr};
  char** argv = no_args;
  gdk_parse_args(&argc, &argv);
}

}  // namespace tandri::shell
