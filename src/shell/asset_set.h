#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tandri::shell {

// One file of the built page as stored in the executable: Brotli-compressed, with the size it
// has once decompressed. Two keys may share one stored blob.
struct EmbeddedAsset {
  std::string_view key;  // the request path, with its leading "/"
  const unsigned char* data;
  std::size_t stored_size;
  std::size_t size;
};

// The generated table, sorted by key.
std::span<const EmbeddedAsset> embedded_assets();

// The 32 x 32 PNG of the app icon, used as the window icon.
std::span<const unsigned char> window_icon_png();

struct Asset {
  std::string bytes;
  std::string_view mime_type;
};

// Looks a request path up by exact key and decompresses it; nothing for an unknown key.
std::optional<Asset> find_asset(std::string_view key);

// The Content-Type a file is served with, from its extension.
std::string_view mime_type_for(std::string_view path);

}  // namespace tandri::shell
