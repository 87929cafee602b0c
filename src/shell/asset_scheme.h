#pragma once

#include <webkit2/webkit2.h>

namespace tandri::shell {

// Serves the embedded page on tandri://localhost/<key>: the exact asset for the path, with
// its Content-Type; the entry page also carries the content-security policy.
void register_asset_scheme(WebKitWebContext* context);

// The policy of the entry page: scripts, styles, fonts and connections from the app's own
// origin only; images also as data: URLs.
inline constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; img-src 'self' data:; object-src 'none'; base-uri 'self'; "
    "form-action 'self'; frame-ancestors 'none'";

}  // namespace tandri::shell
