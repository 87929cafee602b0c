/*
 * Checks the embedded web asset table against the built output folder named by TANDRI_WEB_DIST.
 * Every file there must be found under its slash-prefixed relative path with identical bytes, and
 * the table must hold nothing else apart from a second logo key. Other tests cover exact-key
 * lookup, the content types chosen from a path, and that the two logo keys share one stored image.
 * They also check the window icon's pixel size, which a small local parser reads from the PNG
 * header.
 */
#include "shell/asset_set.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace tandri::shell {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as raw bytes; binary mode keeps line endings exactly as stored.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Width and height from a PNG's header chunk.
std::pair<uint32_t, uint32_t> png_size(std::string_view png) {
  // Reads a big-endian 32-bit integer at a byte offset, the way PNG stores them.
  auto be32 = [&](size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(png[at + i]);
    return v;
  };
  // Width and height follow the IHDR chunk type at offsets 16 and 20. Input that is too short,
  // lacks the PNG signature or lacks IHDR gives {0, 0}, which never equals an expected size.
  if (png.size() < 24 || png.substr(0, 8) != "\x89PNG\r\n\x1a\n" || png.substr(12, 4) != "IHDR")
    return {0, 0};
  return {be32(16), be32(20)};
}

TEST(AssetSet, ServesEveryBuiltFileByteForByte) {
  const fs::path dist = TANDRI_WEB_DIST;
  std::set<std::string> keys;
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    // generic_string always uses forward slashes, so keys take the form "/assets/x.js" on every
    // host.
    std::string key = "/" + entry.path().lexically_relative(dist).generic_string();
    keys.insert(key);
    auto asset = find_asset(key);
    ASSERT_TRUE(asset) << key;
    EXPECT_EQ(asset->bytes, read_file(entry.path())) << key;
  }
  EXPECT_TRUE(keys.count("/index.html"));
  // Nothing else is embedded but the second logo key.
  keys.insert("/quorvel-logo.png");
  std::set<std::string> embedded;
  for (const auto& asset : embedded_assets()) embedded.insert(std::string(asset.key));
  EXPECT_EQ(embedded, keys);
}

TEST(AssetSet, BothLogoKeysServeOneStoredImage) {
  auto logo = find_asset("/logo.png");
  auto named = find_asset("/quorvel-logo.png");
  ASSERT_TRUE(logo && named);
  EXPECT_EQ(logo->bytes, named->bytes);
  EXPECT_EQ(png_size(logo->bytes), std::make_pair(256u, 256u));
  // Equal served bytes are not enough: the data fields of the two logo entries must compare equal
  // too.
  const EmbeddedAsset* first = nullptr;
  for (const auto& asset : embedded_assets()) {
    if (asset.key != "/logo.png" && asset.key != "/quorvel-logo.png") continue;
    if (first == nullptr)
      first = &asset;
    else
      EXPECT_EQ(first->data, asset.data);
  }
}

TEST(AssetSet, LooksUpByExactKeyOnly) {
  // Lookup does no normalising, so each of these misses: changed case, a query string, a trailing
  // or doubled slash, dot segments, or a missing leading slash.
  for (std::string_view key :
       {"/nope.js", "index.html", "/", "", "/assets/", "/INDEX.HTML", "/index.html?x=1",
        "/index.html/", "//index.html", "/../index.html", "/assets/../index.html"})
    EXPECT_FALSE(find_asset(key)) << key;
}

TEST(AssetSet, ServesEachFileWithItsContentType) {
  struct Case {
    std::string_view path, type;
  };
  // A dot in a folder name, as in /assets.v1/README, does not pick a type; names without a known
  // extension fall back to octet-stream.
  for (auto [path, type] : {
           Case{"/index.html", "text/html; charset=utf-8"},
           Case{"/assets/index-x.js", "text/javascript; charset=utf-8"},
           Case{"/assets/index-x.css", "text/css; charset=utf-8"},
           Case{"/logo.png", "image/png"},
           Case{"/icon.svg", "image/svg+xml"},
           Case{"/fonts/a.woff2", "font/woff2"},
           Case{"/README", "application/octet-stream"},
           Case{"/assets.v1/README", "application/octet-stream"},
       })
    EXPECT_EQ(mime_type_for(path), type) << path;
  EXPECT_EQ(find_asset("/index.html")->mime_type, "text/html; charset=utf-8");
}

TEST(AssetSet, WindowIconIsTheSmallAppIcon) {
  auto icon = window_icon_png();
  // The icon is raw bytes, viewed as chars so png_size can read them without a copy.
  std::string_view bytes(reinterpret_cast<const char*>(icon.data()), icon.size());
  EXPECT_EQ(png_size(bytes), std::make_pair(32u, 32u));
}

}  // namespace
}  // namespace tandri::shell
