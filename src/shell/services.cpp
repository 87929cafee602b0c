/*
 * Serves the shell's own "plugin:" commands: event subscriptions and emits, file and message
 * dialogs, and opening outside links. run_service splits the command, sends it to one handler, and
 * returns false for anything it does not serve. Every handler settles through its Reply, either at
 * once for bad arguments or later from a GTK response or launch callback. Dialogs own their
 * response handler, which the dialog frees when it is destroyed after the single response. The
 * same message box and default-handler launcher also serve the page's alert and confirm dialogs
 * and the view's navigation policy.
 */
#include "shell/services.h"

#include <re2/re2.h>

#include <memory>
#include <vector>

#include <fmt/format.h>

#include "platform/build_config.h"
#include "platform/json_util.h"
#include "shell/main_thread.h"

namespace tandri::shell {

namespace {

// The rejection's value is the bare text; the page receives it as the rejected value.
Answer reject_text(std::string text) {
  return {false, std::move(text)};
}

// Example: ("listen", "handler", "an integer") gives "invalid args `handler` for command `listen`:
// expected an integer".
Answer bad_argument(std::string_view command, std::string_view key, std::string_view expected) {
  return reject_text(
      fmt::format("invalid args `{}` for command `{}`: expected {}", key, command, expected));
}

// Null for non-object args, for a missing key and for an explicit JSON null, so the handlers treat
// null the same as absence.
const json* field(const json& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() || it->is_null() ? nullptr : &*it;
}

// A value of the wrong type reads as missing, just like an absent one.
std::optional<std::string> text_field(const json& args, std::string_view key) {
  const json* value = field(args, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// Only a real JSON true counts; "true", 1 or a missing key all read as false.
bool flag_field(const json& args, std::string_view key) {
  const json* value = field(args, key);
  return value != nullptr && value->is_boolean() && value->get<bool>();
}

// Calls `on_response` once with the dialog's answer, then destroys the dialog.
void on_dialog_response(GtkDialog* dialog, std::function<void(GtkDialog*, int)> on_response) {
  using Handler = std::function<void(GtkDialog*, int)>;
  // The handler lives on the heap and is freed by the destroy notify when the dialog's destruction
  // disconnects the signal.
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* self, int response, gpointer data) {
        (*static_cast<Handler*>(data))(self, response);
        // The dialog is destroyed after the handler, so the handler can still read the chosen
        // files from it.
        gtk_widget_destroy(GTK_WIDGET(self));
      }),
      std::make_unique<Handler>(std::move(on_response)).release(),
      [](gpointer data, GClosure*) { std::unique_ptr<Handler>(static_cast<Handler*>(data)); },
      GConnectFlags(0));
}

// --- event -------------------------------------------------------------------------------

std::optional<std::int64_t> integer_field(const json& args, std::string_view key) {
  const json* value = field(args, key);
  // Only integral JSON numbers pass; 1.5 or "3" read as missing.
  if (value == nullptr || !value->is_number_integer()) return std::nullopt;
  return value->get<std::int64_t>();
}

void event_service(std::string_view command, const json& args, const ServiceContext& context,
                   const Reply& reply) {
  auto event = text_field(args, "event");
  // Each of the four event commands requires a string "event", so this check runs first.
  if (!event) return reply(bad_argument(command, "event", "a string"));
  if (command == "listen" || command == "unlisten") {
    // The key names match the page script: listen sends "handler", unlisten sends "eventId".
    auto id = integer_field(args, command == "listen" ? "handler" : "eventId");
    if (!id)
      return reply(
          bad_argument(command, command == "listen" ? "handler" : "eventId", "an integer"));
    if (command == "listen")
      context.link->add_listener(*event, *id);
    else
      context.link->remove_listener(*event, *id);
    // listen resolves with the handler id, unlisten with null, even when nothing was subscribed.
    return reply(resolve(command == "listen" ? ordered_json(*id) : ordered_json()));
  }
  // emit, emit_to: the only window is "main".
  if (command == "emit_to") {
    auto target = text_field(args, "target");
    // A target other than "main" resolves without posting anything; a missing target counts as
    // "main".
    if (target && *target != "main") return reply(resolve(nullptr));
  }
  // A missing or null payload is sent as "null". The call resolves even when the queue drops the
  // event.
  const json* payload = field(args, "payload");
  (void)context.link->post_event(
      QueuedEvent::ready(*event, payload ? dump_compact(*payload) : std::string("null")));
  reply(resolve(nullptr));
}

// --- dialog ------------------------------------------------------------------------------

void dialog_open(const json& args, const ServiceContext& context, Reply reply) {
  bool directory = flag_field(args, "directory");
  bool multiple = flag_field(args, "multiple");
  auto title = text_field(args, "title");
  // Default titles: "Select Folder" for a directory chooser, "Open File" otherwise.
  GtkWidget* chooser = gtk_file_chooser_dialog_new(
      title ? title->c_str() : (directory ? "Select Folder" : "Open File"), context.window,
      directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
      GTK_RESPONSE_CANCEL, directory ? "_Select" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), multiple);
  // Restricts the choice to local files, so each selection has a file name for the answer.
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(chooser), TRUE);
  if (auto start = text_field(args, "defaultPath"))
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), start->c_str());
  gtk_dialog_set_default_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
  gtk_window_set_modal(GTK_WINDOW(chooser), TRUE);
  on_dialog_response(GTK_DIALOG(chooser), [multiple, reply](GtkDialog* self, int response) {
    // Cancel, or closing the chooser, resolves with null rather than rejecting.
    if (response != GTK_RESPONSE_ACCEPT) return reply(resolve(nullptr));
    std::vector<std::string> paths;
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(self));
    for (GSList* it = files; it != nullptr; it = it->next)
      paths.emplace_back(static_cast<const char*>(it->data));
    g_slist_free_full(files, g_free);
    // Single mode answers with the first path as a string; multiple mode answers with an array,
    // even for one file.
    if (paths.empty()) return reply(resolve(nullptr));
    if (!multiple) return reply(resolve(paths.front()));
    reply(resolve(paths));
  });
  gtk_widget_show_all(chooser);
}

void dialog_save(const json& args, const ServiceContext& context, Reply reply) {
  auto title = text_field(args, "title");
  GtkWidget* chooser = gtk_file_chooser_dialog_new(
      title ? title->c_str() : "Save File", context.window, GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel",
      GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr);
  gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
  if (auto start = text_field(args, "defaultPath"))
    gtk_file_chooser_set_filename(GTK_FILE_CHOOSER(chooser), start->c_str());
  gtk_window_set_modal(GTK_WINDOW(chooser), TRUE);
  on_dialog_response(GTK_DIALOG(chooser), [reply](GtkDialog* self, int response) {
    if (response != GTK_RESPONSE_ACCEPT) return reply(resolve(nullptr));
    char* path = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(self));
    // A missing file name is answered as JSON null.
    ordered_json answer = path ? ordered_json(path) : ordered_json();
    g_free(path);
    reply(resolve(std::move(answer)));
  });
  gtk_widget_show_all(chooser);
}

// An absent or unknown kind gives an information box.
GtkMessageType message_type(const std::optional<std::string>& kind) {
  if (kind == "warning") return GTK_MESSAGE_WARNING;
  if (kind == "error") return GTK_MESSAGE_ERROR;
  return GTK_MESSAGE_INFO;
}

GtkWidget* message_box(GtkWindow* parent, GtkMessageType type, GtkButtonsType buttons,
                       const char* title, const char* text) {
  // The message goes through "%s", so any % in it is shown as written.
  GtkWidget* box = gtk_message_dialog_new(
      parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type, buttons,
      "%s", text);
  gtk_window_set_title(GTK_WINDOW(box), title);
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  return box;
}

void dialog_message(const json& args, const ServiceContext& context, Reply reply) {
  auto message = text_field(args, "message");
  // The command is named "message" in the rejection text.
  if (!message) return reply(bad_argument("message", "message", "a string"));
  auto title = text_field(args, "title").value_or(build_config::kProductName);
  // Only the exact text "OkCancel" adds a Cancel button.
  bool cancelable = text_field(args, "buttons") == "OkCancel";
  GtkWidget* box = message_box(context.window, message_type(text_field(args, "kind")),
                               cancelable ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, title.c_str(),
                               message->c_str());
  on_dialog_response(GTK_DIALOG(box), [reply](GtkDialog*, int response) {
    // Resolves true only for OK; Cancel or closing the box gives false.
    reply(resolve(response == GTK_RESPONSE_OK));
  });
  gtk_widget_show_all(box);
}

// --- shell -------------------------------------------------------------------------------

void shell_open(const json& args, const ServiceContext& context, Reply reply) {
  auto path = text_field(args, "path");
  if (!path) return reply(bad_argument("open", "path", "a string"));
  if (!is_openable_link(*path))
    return reply(reject_text(fmt::format("Not allowed to open {}", *path)));
  open_with_default_handler(context.window, *path, [reply](std::optional<std::string> error) {
    // The launcher's error text becomes the rejection.
    if (error) return reply(reject_text(*error));
    reply(resolve(nullptr));
  });
}

}  // namespace

// Example: "plugin:dialog|open" gives group "dialog" and name "open". A command without the prefix
// or a '|' returns false, as does any unserved pair, and the reply is then left to the caller.
bool run_service(std::string_view command, const json& args, const ServiceContext& context,
                 Reply reply) {
  constexpr std::string_view kPrefix = "plugin:";
  auto bar = command.find('|');
  if (!command.starts_with(kPrefix) || bar == std::string_view::npos) return false;
  std::string_view group = command.substr(kPrefix.size(), bar - kPrefix.size());
  std::string_view name = command.substr(bar + 1);
  if (group == "event" &&
      (name == "listen" || name == "unlisten" || name == "emit" || name == "emit_to")) {
    event_service(name, args, context, reply);
  } else if (group == "dialog" && name == "open") {
    dialog_open(args, context, std::move(reply));
  } else if (group == "dialog" && name == "save") {
    dialog_save(args, context, std::move(reply));
  } else if (group == "dialog" && name == "message") {
    dialog_message(args, context, std::move(reply));
  } else if (group == "shell" && name == "open") {
    shell_open(args, context, std::move(reply));
  } else {
    return false;
  }
  return true;
}

bool is_openable_link(std::string_view target) {
  static const RE2 kPattern(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)");
  return RE2::PartialMatch(target, kPattern);
}

void open_with_default_handler(GtkWindow* window, const std::string& uri,
                               std::function<void(std::optional<std::string>)> done) {
  using Done = std::function<void(std::optional<std::string>)>;
  // The page may call before its window is placed on the screen.
  GdkDisplay* display =
      window != nullptr ? gtk_widget_get_display(GTK_WIDGET(window)) : gdk_display_get_default();
  GdkAppLaunchContext* launch = gdk_display_get_app_launch_context(display);
  g_app_info_launch_default_for_uri_async(
      uri.c_str(), G_APP_LAUNCH_CONTEXT(launch), nullptr,
      +[](GObject*, GAsyncResult* result, gpointer data) {
        // The callback is freed when this lambda returns, so each launch answers exactly once.
        std::unique_ptr<Done> callback(static_cast<Done*>(data));
        GError* error = nullptr;
        if (g_app_info_launch_default_for_uri_finish(result, &error)) return (*callback)({});
        // A failure with no GError is still reported, using a fixed text.
        std::string message = error ? error->message : "could not open the link";
        g_clear_error(&error);
        (*callback)(message);
      },
      std::make_unique<Done>(std::move(done)).release());
  // The launch was started with the context, so our reference is dropped.
  g_object_unref(launch);
}

gboolean show_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer window) {
  auto type = webkit_script_dialog_get_dialog_type(dialog);
  // Prompts and leave-page dialogs return FALSE and fall back to WebKit's own handling.
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
  bool alert = type == WEBKIT_SCRIPT_DIALOG_ALERT;
  GtkWidget* box =
      message_box(GTK_WINDOW(window), alert ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION,
                  alert ? GTK_BUTTONS_OK : GTK_BUTTONS_OK_CANCEL, build_config::kProductName,
                  webkit_script_dialog_get_message(dialog));
  if (alert) {
    // An alert does not hold the page up: it goes on, right after this handler, while the
    // box is shown. (Closing the request inside the handler would free it under WebKit.)
    webkit_script_dialog_ref(dialog);
    // Runs from the main loop after this handler has returned, which lets the page continue while
    // the box stays up.
    post_to_main([dialog] {
      webkit_script_dialog_close(dialog);
      webkit_script_dialog_unref(dialog);
    });
    // The empty handler still makes the box destroy itself on any response.
    on_dialog_response(GTK_DIALOG(box), [](GtkDialog*, int) {});
  } else {
    // A confirmation waits for the answer; the request is held until the box goes away,
    // and closing it without an answer cancels.
    webkit_script_dialog_ref(dialog);
    // The deleter runs once the last copy goes away, which happens when the box is destroyed and
    // frees its response handler; it runs after set_confirmed if the user answered.
    std::shared_ptr<WebKitScriptDialog> held(dialog, [](WebKitScriptDialog* request) {
      webkit_script_dialog_close(request);
      webkit_script_dialog_unref(request);
    });
    on_dialog_response(GTK_DIALOG(box), [held](GtkDialog*, int response) {
      webkit_script_dialog_confirm_set_confirmed(held.get(), response == GTK_RESPONSE_OK);
    });
  }
  gtk_widget_show_all(box);
  // TRUE tells WebKit this handler has taken the dialog.
  return TRUE;
}

}  // namespace tandri::shell
