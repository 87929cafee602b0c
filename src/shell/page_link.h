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

namespace tandri::shell {

// The native end of the page's bridge: the web view while it lives and the page's event
// subscriptions. Used on the main thread only, except is_open().
class PageLink {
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

  // Hands an event to the page when it listens to it; `payload` is JSON text.
  void deliver(std::string_view event, std::string_view payload);

 private:
  std::atomic<bool> open_{true};
  WebKitWebView* view_;
  std::map<std::string, std::set<std::int64_t>, std::less<>> listeners_;
};

// Window events from any thread, delivered on the main thread.
class ShellWindowEvents : public WindowEvents {
 public:
  explicit ShellWindowEvents(std::shared_ptr<PageLink> link) : link_(std::move(link)) {}
  bool emit(std::string_view event, const ordered_json& payload) override;

 private:
  std::shared_ptr<PageLink> link_;
};

}  // namespace tandri::shell
