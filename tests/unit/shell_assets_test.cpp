/*
 * Tests the web page assets built into the program. content_type_of maps a path to a MIME type.
 * The embedded table must hold an index page whose referenced /assets/ files are all present and
 * decompress. Damaged Brotli data must be rejected. find_asset returns an expected holding an
 * optional: an error when decompression fails, and an empty optional when the path is not in the
 * table.
 */
#include "shell/assets.hpp"

#include <filesystem>
#include <map>
#include <regex>

#include <gtest/gtest.h>

#include "app/embedded_assets.hpp"

namespace marloch::shell {
namespace {

TEST(ShellAssets, ContentTypeFollowsTheExtension) {
  struct Case {
    std::string_view path, type;
  };
  const Case cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/assets/index-ab12.js", "text/javascript; charset=utf-8"},
      {"/assets/index-ab12.CSS", "text/css; charset=utf-8"},
      {"/bg.jpg", "image/jpeg"},
      {"/fonts/a.woff2", "font/woff2"},
      {"/assets.v2/README", "application/octet-stream"},
      {"/noext", "application/octet-stream"},
  };
  // The cases show that the type follows the final extension regardless of letter case, and a dot
  // in a folder name does not count as an extension.
  for (const auto& c : cases) EXPECT_EQ(content_type_of(c.path), c.type) << c.path;
}

// The table the build made from web/: the document and everything it names is there and unpacks.
TEST(ShellAssets, TheEmbeddedPageIsCompleteAndDecompresses) {
  AssetTable page = app::page_assets();
  auto index = find_asset(page, "/index.html");
  ASSERT_TRUE(index) << index.error();
  ASSERT_TRUE(*index);
  std::string html = (*index)->body;
  EXPECT_NE(html.find("<title>Marloch Launcher</title>"), std::string::npos);
  EXPECT_NE(html.find("id=\"app\""), std::string::npos);

  // Named in an attribute, or as the script that the document loads itself.
  std::regex reference(R"re("(/assets/[^"]+)")re");
  std::map<std::string, int> referenced;  // by extension
  // The regex captures every quoted path under /assets/. The counts must come to exactly one .js,
  // one .css, at least one .woff2 and no other extension.
  for (std::sregex_iterator it(html.begin(), html.end(), reference), end; it != end; ++it) {
    auto asset = find_asset(page, (*it)[1].str());
    ASSERT_TRUE(asset) << asset.error();
    EXPECT_TRUE(*asset) << (*it)[1] << " is named by the document but not embedded";
    ++referenced[std::filesystem::path((*it)[1].str()).extension()];
  }
  EXPECT_EQ(referenced[".js"], 1) << "one script";
  EXPECT_EQ(referenced[".css"], 1) << "one stylesheet";
  EXPECT_GT(referenced[".woff2"], 0) << "the preloaded faces";
  EXPECT_EQ(referenced.size(), 3u) << "nothing else";
  for (const auto& file : page) {
    EXPECT_TRUE(file.path.starts_with("/")) << file.path;
    EXPECT_TRUE(brotli_decompress(file.brotli)) << file.path;
  }
  EXPECT_FALSE(*find_asset(page, "/missing.html"));
  EXPECT_FALSE(*find_asset(page, "index.html")) << "paths are keyed with their leading slash";
}

TEST(ShellAssets, DamagedDataIsAnErrorNotAPage) {
  AssetTable page = app::page_assets();
  auto whole = page[0].brotli;
  // Half of a stream is truncated data. Appending one byte to the whole stream checks that data
  // after a complete stream is also refused.
  std::vector<unsigned char> damaged(whole.begin(), whole.begin() + whole.size() / 2);
  EXPECT_FALSE(brotli_decompress(damaged));
  std::vector<unsigned char> trailing(whole.begin(), whole.end());
  trailing.push_back(0);
  EXPECT_FALSE(brotli_decompress(trailing));
  const EmbeddedFile broken[] = {{"/index.html", damaged}};
  // An entry that fails to decompress makes find_asset return an error, not an empty optional.
  EXPECT_FALSE(find_asset(broken, "/index.html"));
}

}  // namespace
}  // namespace marloch::shell
