#include "shell/page_link.h"

#include "platform/json_util.h"
#include "shell/main_thread.h"
#include "shell/page_scripts.h"

namespace tandri::shell {

void PageLink::close() {
  open_.store(false);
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

void PageLink::deliver(std::string_view event, std::string_view payload) {
  WebKitWebView* web_view = view();
  if (web_view == nullptr || listeners_.find(event) == listeners_.end()) return;
  std::string script = "window.__tandriDeliver(" + dump_compact(json(std::string(event))) + "," +
                       std::string(payload) + ");";
  webkit_web_view_evaluate_javascript(web_view, script.c_str(), static_cast<gssize>(script.size()),
                                      kBridgeWorld, nullptr, nullptr, nullptr, nullptr);
}

bool ShellWindowEvents::emit(std::string_view event, const ordered_json& payload) {
  if (!link_->is_open()) return false;
  post_to_main([link = link_, event = std::string(event), text = dump_compact(payload)] {
    link->deliver(event, text);
  });
  return true;
}

}  // namespace tandri::shell
