/*
 * Answers requests on the app's URI scheme from the embedded asset table: the host must be
 * localhost and the path must name an asset exactly, or the answer is a plain 404. Each body
 * reaches WebKit as a memory stream with its status, content type and headers, and only the entry
 * page also gets the content-security policy.
 */
#include "shell/asset_scheme.h"

#include <libsoup/soup.h>

#include <memory>
#include <string>

#include "shell/asset_set.h"
#include "shell/gobject_ptr.h"
#include "shell/page_scripts.h"

namespace tandri::shell {

namespace {

void finish(WebKitURISchemeRequest* request, int status, std::string body,
            std::string_view mime_type, bool entry_page) {
  // The body moves to the heap and the GBytes callback deletes it, so WebKit reads it without a
  // copy for as long as the stream lives.
  auto owned = std::make_unique<std::string>(std::move(body));
  const char* data = owned->data();
  size_t size = owned->size();
  GBytes* bytes = g_bytes_new_with_free_func(
      data, size,
      [](gpointer text) { std::unique_ptr<std::string>(static_cast<std::string*>(text)); },
      owned.release());
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  // The stream holds its own reference, so this one can go.
  g_bytes_unref(bytes);

  // Copied to get the NUL-terminated text the C calls need.
  std::string type(mime_type);
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));
  webkit_uri_scheme_response_set_status(response.get(), status, nullptr);
  webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
  // fetch() sees a content type only when the headers carry it too.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  if (entry_page)
    soup_message_headers_append(headers, "Content-Security-Policy", kContentSecurityPolicy);
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_NONE, nullptr);
  // A URI that does not parse counts as a foreign host and gets the 404.
  bool own_host = uri != nullptr && g_strcmp0(g_uri_get_host(uri), "localhost") == 0;
  std::string path = uri != nullptr ? g_uri_get_path(uri) : "";
  if (uri != nullptr) g_uri_unref(uri);

  std::optional<Asset> asset;
  if (own_host) asset = find_asset(path);
  if (!asset) return finish(request, 404, "Not Found", "text/plain; charset=utf-8", false);
  // Only the exact path /index.html counts as the entry page.
  finish(request, 200, std::move(asset->bytes), asset->mime_type, path == "/index.html");
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context) {
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // A secure context, so that the page has crypto.randomUUID() and the like.
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
  webkit_web_context_register_uri_scheme(context, kAppScheme, serve, nullptr, nullptr);
}

}  // namespace tandri::shell
