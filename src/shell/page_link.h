#pragma once

#include <webkit2/webkit2.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "commands/dispatcher.h"
#include "commands/window_event_queue.h"

namespace tandri::shell {

// The native end of the page's bridge: the web view while it lives, the page's event
// subscriptions and the window's event queue. Used on the main thread only, except
// is_open() and post_event().
//
// Events reach the page in batches: one script with every event that waited, and the next
// batch only once the page has run the last one and a frame's time has passed since it was
// sent. A fast stream of texts thus reaches the page about once a frame, and a page that
// falls behind gets fewer, newer texts instead of a growing backlog of scripts.
class PageLink : public std::enable_shared_from_this<PageLink> {
 public:
  explicit PageLink(WebKitWebView* view) : view_(view) {}

  // False once the window is going away: events are dropped and answers discarded.
  bool is_open() const { return open_.load(); }
  WebKitWebView* view() const { return open_.load() ? view_ : nullptr; }
  void close();

  void add_listener(const std::string& event, std::int64_t id);
  void remove_listener(const std::string& event, std::int64_t id);
  // A new document starts with no subscriptions.
  void clear_listeners() { listeners_.clear(); }

  // From any thread: queues an event for the page. Off the main thread this waits while the
  // queue is full. False when the window is gone.
  bool post_event(QueuedEvent event);

  // Hands every waiting event to the page at once. An answer to a call goes out only after
  // this, so that it never overtakes the events sent before it (a run's last text, say).
  void flush_events();

 private:
  void deliver_waiting();
  void send(std::vector<QueuedEvent> batch);
  static void on_batch_run(GObject* view, GAsyncResult* result, gpointer link);
  static gboolean on_pause_over(gpointer link);

  std::atomic<bool> open_{true};
  WebKitWebView* view_;
  std::map<std::string, std::set<std::int64_t>, std::less<>> listeners_;
  WindowEventQueue events_;
  int batches_in_flight_ = 0;
  gint64 last_batch_at_ = 0;  // monotonic microseconds
  bool pausing_ = false;      // a timer calls deliver_waiting() once the frame's time is over
};

// Window events from any thread, delivered on the main thread.
class ShellWindowEvents : public WindowEvents {
 public:
  explicit ShellWindowEvents(std::shared_ptr<PageLink> link) : link_(std::move(link)) {}
  bool emit(std::string_view event, const ordered_json& payload) override;
  bool emit_replaceable(std::string_view event, std::uint64_t stream,
                        std::function<ordered_json()> payload) override;

 private:
  std::shared_ptr<PageLink> link_;
};

}  // namespace tandri::shell
