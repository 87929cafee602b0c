#pragma once

namespace tandri::shell {

// The scheme and host the page is served from: tandri://localhost/…
inline constexpr const char* kAppScheme = "tandri";
inline constexpr const char* kAppOrigin = "tandri://localhost";

// The script world that alone can reach the native message handler. Only the top frame of a
// page on the app origin gets a script in it, so no other frame can post to the handler.
inline constexpr const char* kBridgeWorld = "tandri-bridge";
inline constexpr const char* kMessageHandler = "tandri";

// Runs in the bridge world: posts calls to the native handler and hands the page one end of
// a message channel over which calls, answers and events travel. Native hands it answers
// through window.__tandriAnswer(call, answer) and events through
// window.__tandriDeliver(event, payload), both run in the bridge world.
extern const char* const kBridgeScript;

// Runs in the page's world: defines window.__TANDRI__ on top of that channel, and sends
// clicks on outside links with target "_blank" to the shell's link opener.
extern const char* const kPageScript;

}  // namespace tandri::shell
