#include "shell/bridge.h"

#include <optional>
#include <string>

#include "commands/dispatcher.h"
#include "platform/json_util.h"
#include "shell/capabilities.h"
#include "shell/gobject_ptr.h"
#include "shell/main_thread.h"
#include "shell/page_scripts.h"
#include "shell/services.h"

namespace tandri::shell {

namespace {

// One page call waiting for its answer. Answers may come from any thread; they are handed to
// the main thread, where the page's promise is settled. Only the call's id and the document
// it came from are kept: nothing of the script engine the call arrived in.
class PendingCall {
 public:
  PendingCall(std::shared_ptr<PageLink> link, std::string call)
      : link_(std::move(link)), document_(link_->document()), call_(std::move(call)) {}
  PendingCall(const PendingCall&) = delete;
  PendingCall& operator=(const PendingCall&) = delete;

  ~PendingCall() {
    // Never answered (a dropped dialog, a lost task): the page's promise is rejected.
    if (settled_) return;
    post_to_main([link = link_, document = document_, call = std::move(call_)] {
      link->answer(document, call, "null");
    });
  }

  // Main thread only.
  void settle(const Answer& answer) {
    if (settled_) return;
    settled_ = true;
    ordered_json envelope = {{"ok", answer.ok}, {"value", answer.value}};
    link_->answer(document_, call_, dump_compact(envelope));
  }

 private:
  std::shared_ptr<PageLink> link_;
  std::uint64_t document_;
  std::string call_;
  bool settled_ = false;
};

// The id the bridge script gave the call; none for a message that is no call of its.
std::optional<std::string> call_id(JSCValue* message) {
  if (!jsc_value_is_object(message)) return std::nullopt;
  GObjectPtr<JSCValue> id(jsc_value_object_get_property(message, "call"));
  if (!id || !jsc_value_is_string(id.get())) return std::nullopt;
  char* text = jsc_value_to_string(id.get());
  std::string out(text ? text : "");
  g_free(text);
  return out;
}

Reply reply_on_main_thread(std::shared_ptr<PendingCall> pending) {
  return [pending = std::move(pending)](Answer answer) {
    post_to_main([pending, answer = std::move(answer)] { pending->settle(answer); });
  };
}

}  // namespace

bool is_app_uri(const char* uri) {
  if (uri == nullptr) return false;
  std::string_view text(uri), origin(kAppOrigin);
  return text.size() > origin.size() && text.starts_with(origin) && text[origin.size()] == '/';
}

Bridge::Bridge(std::shared_ptr<AppState> state, const AppContext& context, GtkWindow* window,
               WebKitWebView* view)
    : state_(std::move(state)),
      context_(context),
      window_(window),
      link_(std::make_shared<PageLink>(view)),
      events_(std::make_shared<ShellWindowEvents>(link_)) {}

void Bridge::install(WebKitUserContentManager* manager) {
  // Built by appending: g++ 12 warns falsely (-Warray-bounds) on `std::string(a) + b` here.
  std::string signal("script-message-received::");
  signal += kMessageHandler;
  g_signal_connect(manager, signal.c_str(), G_CALLBACK(on_message), this);
  webkit_user_content_manager_register_script_message_handler_in_world(manager, kMessageHandler,
                                                                       kBridgeWorld);

  // Both scripts only in the top frame of the app's own pages.
  std::string pattern(kAppOrigin);
  pattern += "/*";
  const char* allowed[] = {pattern.c_str(), nullptr};
  WebKitUserScript* bridge = webkit_user_script_new_for_world(
      kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, allowed, nullptr);
  WebKitUserScript* page =
      webkit_user_script_new(kPageScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed, nullptr);
  webkit_user_content_manager_add_script(manager, bridge);
  webkit_user_content_manager_add_script(manager, page);
  webkit_user_script_unref(bridge);
  webkit_user_script_unref(page);
}

void Bridge::on_message(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer self) {
  static_cast<Bridge*>(self)->handle(webkit_javascript_result_get_js_value(message));
}

void Bridge::handle(JSCValue* message) {
  if (!link_->is_open()) return;
  // Only the bridge script posts here, and every call of its carries the id it is answered
  // under.
  auto call = call_id(message);
  if (!call) return;
  Reply reply = reply_on_main_thread(std::make_shared<PendingCall>(link_, std::move(*call)));

  // Only the app's own page may call in: the handler lives in a script world that only the
  // top frame of app pages gets, and the top document must still be on the app origin.
  if (!is_app_uri(webkit_web_view_get_uri(link_->view())))
    return reply({false, "Calls are accepted only from the app's own page"});

  // Half a character in a text (a title cut through an emoji) reads as U+FFFD rather than
  // refusing the call; nesting too deep to handle is refused like any text that is no JSON.
  char* raw = jsc_value_to_json(message, 0);
  auto parsed = parse_json(replace_lone_surrogates(raw ? raw : "null"));
  g_free(raw);
  json envelope = parsed ? std::move(*parsed) : json();
  if (!envelope.is_object() || !envelope.contains("cmd") || !envelope["cmd"].is_string())
    return reply({false, "invalid call: expected {cmd, args}"});
  std::string name = envelope["cmd"].get<std::string>();
  json args = envelope.contains("args") ? std::move(envelope["args"]) : json::object();
  if (args.is_null()) args = json::object();

  if (name.starts_with("plugin:")) {
    // The only window is "main" and the check above made the caller a local page.
    if (!context_.capabilities.allows(name, context_.window.label, true))
      return reply({false, not_allowed_message(name)});
    ServiceContext service{window_, link_.get()};
    if (!run_service(name, args, service, reply)) reply(not_found_answer(name));
    return;
  }
  if (!invoke(state_, name, std::move(args), events_, reply)) reply(not_found_answer(name));
}

}  // namespace tandri::shell
