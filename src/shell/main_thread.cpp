/*
 * Queues each job to run once on the default main context, through an idle source that owns a heap
 * copy of the job.
 */
#include "shell/main_thread.h"

#include <glib.h>

#include <memory>

namespace tandri::shell {

void post_to_main(std::function<void()> job) {
  using Job = std::function<void()>;
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        (*static_cast<Job*>(data))();
        return G_SOURCE_REMOVE;
      },
      std::make_unique<Job>(std::move(job)).release(),
      [](gpointer data) { std::unique_ptr<Job>(static_cast<Job*>(data)); });
  g_source_attach(source, nullptr);  // the default context: the GTK main loop's
  // Once attached, the context keeps the source alive until it has run.
  g_source_unref(source);
}

}  // namespace tandri::shell
