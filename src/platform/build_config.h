#pragma once

// Settings fixed when the app is built. A packager overrides them on the cmake line, e.g.
//   cmake -DTANDRI_GATEWAY_ORIGIN=https://gateway.example.com …
// (see cmake/Settings.cmake); the defaults are each provider's documented public host.

#ifndef TANDRI_GATEWAY_ORIGIN
#define TANDRI_GATEWAY_ORIGIN "https://gateway.quorvel.ai"
#endif
#ifndef TANDRI_ANTHROPIC_ORIGIN
#define TANDRI_ANTHROPIC_ORIGIN "https://api.anthropic.com"
#endif
#ifndef TANDRI_OPENAI_ORIGIN
#define TANDRI_OPENAI_ORIGIN "https://api.openai.com"
#endif
#ifndef TANDRI_GOOGLE_ORIGIN
#define TANDRI_GOOGLE_ORIGIN "https://generativelanguage.googleapis.com"
#endif
#ifndef TANDRI_MINIMAX_ORIGIN
#define TANDRI_MINIMAX_ORIGIN "https://api.minimax.io"
#endif
#ifndef TANDRI_OPENROUTER_ORIGIN
#define TANDRI_OPENROUTER_ORIGIN "https://openrouter.ai"
#endif
#ifndef TANDRI_GROQ_ORIGIN
#define TANDRI_GROQ_ORIGIN "https://api.groq.com"
#endif
#ifndef TANDRI_TOGETHER_ORIGIN
#define TANDRI_TOGETHER_ORIGIN "https://api.together.xyz"
#endif
#ifndef TANDRI_DEEPSEEK_ORIGIN
#define TANDRI_DEEPSEEK_ORIGIN "https://api.deepseek.com"
#endif
#ifndef TANDRI_SILICONFLOW_ORIGIN
#define TANDRI_SILICONFLOW_ORIGIN "https://api.siliconflow.cn"
#endif

namespace tandri::build_config {

inline constexpr const char* kProductName = "Quorvel AI Tandri";
inline constexpr const char* kVersion = "0.1.0";
inline constexpr const char* kIdentifier = "app.quorvel.tandri";

}  // namespace tandri::build_config
