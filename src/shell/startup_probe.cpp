/*
 * Injects a timing script into the app's page, but only when TANDRI_STARTUP_PROBE is set. The
 * script logs lines of the form "tandri-startup <event> <milliseconds>" for navigation-start,
 * first-contentful-paint and task-view, and the console is routed to stdout so a benchmark can
 * read them.
 */
#include "shell/startup_probe.h"

#include <string>

#include "shell/page_scripts.h"

namespace tandri::shell {

namespace {

// Times are wall-clock milliseconds, comparable with the benchmark's own clock.
constexpr const char* kProbeScript = R"JS((() => {
  const report = (what, at) => console.log(`tandri-startup ${what} ${Math.round(at)}`);
  report("navigation-start", performance.timeOrigin);
  new PerformanceObserver((list, observer) => {
    for (const entry of list.getEntries()) {
      if (entry.name !== "first-contentful-paint") continue;
      report("first-contentful-paint", performance.timeOrigin + entry.startTime);
      observer.disconnect();
    }
  }).observe({ type: "paint", buffered: true });
  const ready = new MutationObserver(() => {
    if (!document.querySelector(".app-title")) return;
    ready.disconnect();
    report("task-view", Date.now());
  });
  ready.observe(document, { childList: true, subtree: true });
})();
)JS";

}  // namespace

void install_startup_probe(WebKitSettings* settings, WebKitUserContentManager* content) {
  if (g_getenv("TANDRI_STARTUP_PROBE") == nullptr) return;
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  std::string pattern(kAppOrigin);
  pattern += "/*";
  const char* allowed[] = {pattern.c_str(), nullptr};
  // Injected at document start into the top frame only, and only for URLs under kAppOrigin, so its
  // observers exist before the first paint or DOM change and no other page gets the probe.
  WebKitUserScript* probe =
      webkit_user_script_new(kProbeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed, nullptr);
  webkit_user_content_manager_add_script(content, probe);
  webkit_user_script_unref(probe);
}

}  // namespace tandri::shell
