#include "shell/page_link.h"

#include "platform/json_util.h"
#include "shell/main_thread.h"
#include "shell/page_scripts.h"

namespace tandri::shell {

namespace {

// The shortest time between two batches: a frame at 60 Hz.
constexpr gint64 kBatchIntervalUs = 16'000;

bool on_main_thread() {
  return g_main_context_is_owner(g_main_context_default());
}

}  // namespace

void PageLink::close() {
  open_.store(false);
  events_.close();
  view_ = nullptr;
  listeners_.clear();
}

void PageLink::add_listener(const std::string& event, std::int64_t id) {
  listeners_[event].insert(id);
}

void PageLink::remove_listener(const std::string& event, std::int64_t id) {
  auto it = listeners_.find(event);
  if (it == listeners_.end()) return;
  it->second.erase(id);
  if (it->second.empty()) listeners_.erase(it);
}

bool PageLink::post_event(QueuedEvent event) {
  if (!is_open()) return false;
  switch (events_.push(std::move(event), !on_main_thread())) {
    case WindowEventQueue::Pushed::kDropped:
      return false;
    case WindowEventQueue::Pushed::kQueuedWakeReady:
      post_to_main([link = shared_from_this()] { link->deliver_waiting(); });
      return true;
    case WindowEventQueue::Pushed::kQueued:
      return true;
  }
  return true;
}

void PageLink::flush_events() {
  send(events_.take_all());
}

void PageLink::answer(std::uint64_t document, const std::string& call,
                      std::string_view answer_json) {
  WebKitWebView* web_view = view();
  if (web_view == nullptr || document != document_) return;
  // The events emitted before the answer reach the page before it (a run's last text, say).
  flush_events();
  std::string script = "window.__tandriAnswer(";
  script += dump_compact(json(call));
  script += ',';
  script += answer_json;
  script += ");";
  // No callback: nothing of the script's result is built in this process.
  webkit_web_view_evaluate_javascript(web_view, script.c_str(), static_cast<gssize>(script.size()),
                                      kBridgeWorld, nullptr, nullptr, nullptr, nullptr);
}

void PageLink::deliver_waiting() {
  // The batch in flight calls back here once the page has run it; the pause, once it is over.
  if (batches_in_flight_ > 0 || pausing_) return;
  const gint64 wait_us = last_batch_at_ + kBatchIntervalUs - g_get_monotonic_time();
  if (wait_us > 0) {
    pausing_ = true;
    g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(wait_us / 1000 + 1), on_pause_over,
                       new std::shared_ptr<PageLink>(shared_from_this()),
                       [](gpointer link) { delete static_cast<std::shared_ptr<PageLink>*>(link); });
    return;
  }
  send(events_.take_all());
}

gboolean PageLink::on_pause_over(gpointer data) {
  auto& link = *static_cast<std::shared_ptr<PageLink>*>(data);
  link->pausing_ = false;
  link->deliver_waiting();
  return G_SOURCE_REMOVE;
}

void PageLink::send(std::vector<QueuedEvent> batch) {
  WebKitWebView* web_view = view();
  if (web_view == nullptr || batch.empty()) return;
  std::string script;
  for (const auto& event : batch) {
    // Built only now, and only for an event the page listens to.
    if (listeners_.find(event.name) == listeners_.end()) continue;
    script += "window.__tandriDeliver(";
    script += dump_compact(json(event.name));
    script += ',';
    script += event.payload_json();
    script += ");";
  }
  if (script.empty()) return deliver_waiting();
  ++batches_in_flight_;
  last_batch_at_ = g_get_monotonic_time();
  webkit_web_view_evaluate_javascript(web_view, script.c_str(), static_cast<gssize>(script.size()),
                                      kBridgeWorld, nullptr, nullptr, on_batch_run,
                                      new std::shared_ptr<PageLink>(shared_from_this()));
}

void PageLink::on_batch_run(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::shared_ptr<PageLink>> link(static_cast<std::shared_ptr<PageLink>*>(data));
  // A script that failed (a page still loading, a page gone) is dropped like any event the
  // page no longer takes.
  if (JSCValue* value =
          webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr))
    g_object_unref(value);
  if (--(*link)->batches_in_flight_ == 0) (*link)->deliver_waiting();
}

bool ShellWindowEvents::emit(std::string_view event, const ordered_json& payload) {
  return link_->post_event(QueuedEvent::ready(event, dump_compact(payload)));
}

bool ShellWindowEvents::emit_replaceable(std::string_view event, std::uint64_t stream,
                                         std::function<ordered_json()> payload) {
  return link_->post_event(QueuedEvent::replaceable(event, stream, std::move(payload)));
}

}  // namespace tandri::shell
