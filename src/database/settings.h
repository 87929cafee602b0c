#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

namespace tandri {

// The user's settings for model calls. A plain value: every user holds its own copy.
struct Settings {
  std::string api_key;
  std::string model = "claude-sonnet-4-20250514";
  std::string base_url;  // defaults to the Anthropic public endpoint (see settings.cpp)
  std::uint32_t max_tokens = 4096;
  float temperature = 0.7f;
  std::string provider = "anthropic";
  std::unordered_map<std::string, std::string> provider_keys;
  std::optional<std::string> openai_organization;  // never stored
  std::optional<std::string> openai_project;       // never stored
};

}  // namespace tandri
