# Build-time settings of the app. A packager overrides any of them on the cmake line, e.g.
#   cmake -S . -B build -DTANDRI_GATEWAY_ORIGIN=https://gateway.example.com
# Each origin is the https scheme and host of a provider's public API, with no path and no
# trailing slash; the app appends the provider's own path where it has one.

set(TANDRI_GATEWAY_ORIGIN "https://gateway.quorvel.ai" CACHE STRING
    "Origin of the Quorvel AI gateway (provider \"quorvel\")")
set(TANDRI_ANTHROPIC_ORIGIN "https://api.anthropic.com" CACHE STRING
    "Origin of the Anthropic API; also the default base URL of the settings")
set(TANDRI_OPENAI_ORIGIN "https://api.openai.com" CACHE STRING "Origin of the OpenAI API")
set(TANDRI_GOOGLE_ORIGIN "https://generativelanguage.googleapis.com" CACHE STRING
    "Origin of the Google Generative Language API")
set(TANDRI_MINIMAX_ORIGIN "https://api.minimax.io" CACHE STRING "Origin of the Minimax API")
set(TANDRI_OPENROUTER_ORIGIN "https://openrouter.ai" CACHE STRING "Origin of the OpenRouter API")
set(TANDRI_GROQ_ORIGIN "https://api.groq.com" CACHE STRING "Origin of the Groq API")
set(TANDRI_TOGETHER_ORIGIN "https://api.together.xyz" CACHE STRING
    "Origin of the Together AI API")
set(TANDRI_DEEPSEEK_ORIGIN "https://api.deepseek.com" CACHE STRING "Origin of the DeepSeek API")
set(TANDRI_SILICONFLOW_ORIGIN "https://api.siliconflow.cn" CACHE STRING
    "Origin of the SiliconFlow API")

set(_tandri_origin_definitions)
foreach(_name GATEWAY ANTHROPIC OPENAI GOOGLE MINIMAX OPENROUTER GROQ TOGETHER DEEPSEEK
              SILICONFLOW)
  set(_value "${TANDRI_${_name}_ORIGIN}")
  string(REGEX REPLACE "/+$" "" _value "${_value}")
  if(NOT _value MATCHES "^https?://[^/]+$")
    message(FATAL_ERROR "TANDRI_${_name}_ORIGIN must be a scheme and a host, got '${_value}'")
  endif()
  list(APPEND _tandri_origin_definitions "TANDRI_${_name}_ORIGIN=\"${_value}\"")
endforeach()

# tandri_core is defined after this file is read; attach the definitions once it exists.
cmake_language(DEFER CALL target_compile_definitions tandri_core PUBLIC
               ${_tandri_origin_definitions})
