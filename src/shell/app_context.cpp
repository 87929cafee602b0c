/*
 * Builds the fixed application context, either directly or on a one-off joined thread with a large
 * stack, passing the result or the exception text back through a job record and stopping the
 * program when either step fails.
 */
#include "shell/app_context.h"

#include <pthread.h>

#include <cstring>
#include <exception>
#include <optional>

#include <fmt/format.h>

#include "app/run.h"
#include "platform/build_config.h"
#include "shell/asset_set.h"

namespace tandri::shell {

// Names and version come from the build configuration; window size, limits and entry page are
// fixed here, with the main window's capability grant.
AppContext build_app_context() {
  return AppContext{
      .product_name = build_config::kProductName,
      .version = build_config::kVersion,
      .identifier = build_config::kIdentifier,
      .window =
          WindowConfig{
              .label = "main",
              .url = "index.html",
              .title = build_config::kProductName,
              .width = 1200,
              .height = 800,
              .min_width = 800,
              .min_height = 600,
              .center = true,
              .resizable = true,
          },
      .capabilities = CapabilitySet::main_window_grant(),
      .window_icon_png = window_icon_png(),
  };
}

namespace {

constexpr size_t kContextThreadStack = 8 * 1024 * 1024;

// Lives on the caller's stack; the thread fills context or failure, read only after the join.
struct ContextJob {
  std::optional<AppContext> context;
  std::string failure;
};

// Every exception is caught here, since one leaving a thread's start routine would end the
// program.
void* build_context_thread(void* data) {
  pthread_setname_np(pthread_self(), "app-context");
  auto& job = *static_cast<ContextJob*>(data);
  try {
    job.context = build_app_context();
  } catch (const std::exception& e) {
    job.failure = e.what();
  } catch (...) {
    job.failure = "unknown error";
  }
  return nullptr;
}

}  // namespace

AppContext build_app_context_on_own_thread() {
  ContextJob job;
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  int error = pthread_attr_setstacksize(&attributes, kContextThreadStack);
  pthread_t thread;
  // Creation is tried only if the stack size was accepted, so `error` holds whichever call failed.
  if (error == 0) error = pthread_create(&thread, &attributes, build_context_thread, &job);
  pthread_attr_destroy(&attributes);
  if (error != 0)
    fatal_stop(fmt::format("unable to create thread with 8MiB stack: {} (os error {})",
                           std::strerror(error), error));
  pthread_join(thread, nullptr);
  if (!job.context)
    fatal_stop(fmt::format("the generated application context failed during its creation: {}",
                           job.failure));
  return std::move(*job.context);
}

}  // namespace tandri::shell
