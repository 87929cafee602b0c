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
// subscriptions, the window's event queue and the answers to the page's calls. Used on the
// main thread only, except is_open() and post_event().
//
// Calls are answered the way events go, by a script run in the bridge world, so that no
// script value or context of this process outlives the handler a call arrived in: WebKit lets
// this process's shared script context go after ten idle seconds, and a value built later in
// a context kept from before corrupts the memory of the one that replaced it.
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

  // The document the view shows, counted up each time one replaces another. A call is
  // answered only to the document that made it.
  std::uint64_t document() const { return document_; }
  void document_replaced() { ++document_; }

  // Settles the page's call `call` with `answer_json` ({ok, value}; null when the call was
  // never answered), after every event that waits. Dropped when `document` is no longer
  // shown or the window is gone.
  void answer(std::uint64_t document, const std::string& call, std::string_view answer_json);

  // From any thread: queues an event for the page. Off the main thread this waits while the
  // queue is full. False when the window is gone.
  bool post_event(QueuedEvent event);

 private:
  // Hands every waiting event to the page at once.
  void flush_events();
  void deliver_waiting();
  void send(std::vector<QueuedEvent> batch);
  static void on_batch_run(GObject* view, GAsyncResult* result, gpointer link);
  static gboolean on_pause_over(gpointer link);

  std::atomic<bool> open_{true};
  WebKitWebView* view_;
  std::map<std::string, std::set<std::int64_t>, std::less<>> listeners_;
  std::uint64_t document_ = 0;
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
