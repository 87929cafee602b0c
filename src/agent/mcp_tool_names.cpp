#include "agent/mcp_tool_names.h"

#include <cstdint>

#include <fmt/format.h>

namespace tandri {
namespace {

bool allowed(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// One "_" per character: the continuation bytes of a multi-byte character add nothing.
void append_sanitised(std::string& out, const std::string& text) {
  for (unsigned char c : text) {
    if (allowed(c)) {
      out += static_cast<char>(c);
    } else if ((c & 0xC0) != 0x80) {
      out += '_';
    }
  }
}

// FNV-1a, 32 bits: short, stable across runs and platforms.
std::uint32_t name_hash(const std::string& text) {
  std::uint32_t hash = 2166136261u;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 16777619u;
  }
  return hash;
}

}  // namespace

std::string mcp_model_side_name(const std::string& server_id, const std::string& tool_name) {
  std::string name = "mcp_";
  append_sanitised(name, server_id);
  name += '_';
  append_sanitised(name, tool_name);
  if (name.size() <= kMaxModelToolName) return name;
  const std::string suffix =
      fmt::format("_{:08x}", name_hash(fmt::format("mcp_{}_{}", server_id, tool_name)));
  name.resize(kMaxModelToolName - suffix.size());
  return name + suffix;
}

}  // namespace tandri
