/*
 * Finds embedded page files by request path, decompresses them, and picks a file's Content-Type
 * from its extension.
 */
#include "shell/asset_set.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

namespace tandri::shell {

std::optional<Asset> find_asset(std::string_view key) {
  auto assets = embedded_assets();
  // Binary search, which relies on the table being sorted by key.
  auto it = std::lower_bound(assets.begin(), assets.end(), key,
                             [](const EmbeddedAsset& a, std::string_view k) { return a.key < k; });
  if (it == assets.end() || it->key != key) return std::nullopt;
  // Sized to the recorded decompressed size; Brotli writes into it and sets `size` to what it
  // produced.
  Asset asset{std::string(it->size, '\0'), mime_type_for(key)};
  size_t size = asset.bytes.size();
  auto result = BrotliDecoderDecompress(it->stored_size, it->data, &size,
                                        reinterpret_cast<uint8_t*>(asset.bytes.data()));
  // The table is built with the program, so a mismatch means a broken build: serve nothing
  // rather than a truncated file.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != it->size) return std::nullopt;
  return asset;
}

std::string_view mime_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".jpg", "image/jpeg"},
      {".webp", "image/webp"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".txt", "text/plain; charset=utf-8"},
  }};
  // A dot counts only after the last slash, so "/v1.2/app" has no extension; matching is
  // case-sensitive, so "/logo.PNG" gets application/octet-stream.
  auto slash = path.rfind('/');
  auto dot = path.rfind('.');
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    std::string_view ext = path.substr(dot);
    // Extensions compare whole, so ".woff2" never matches ".woff".
    for (const auto& [suffix, type] : kTypes)
      if (ext == suffix) return type;
  }
  return "application/octet-stream";
}

}  // namespace tandri::shell
