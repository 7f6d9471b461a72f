/*
 * Checks that join_url puts exactly one slash between base and path however many each side brings,
 * and that browser_url trims the whitespace around an address and percent-encodes what may not
 * stand after the host.
 */
#include "net/url.hpp"

#include <gtest/gtest.h>

namespace marloch::net {
namespace {

TEST(JoinUrl, PutsExactlyOneSlashBetween) {
  struct Case {
    std::string_view base, path, expected;
  };
  // The fourth row shows that runs of slashes on both sides collapse to one, not just a single
  // trailing or leading slash.
  const Case cases[] = {
      {"https://cdn.test", "news.json", "https://cdn.test/news.json"},
      {"https://cdn.test/", "news.json", "https://cdn.test/news.json"},
      {"https://cdn.test", "/MainPatches/patches-manifest.json",
       "https://cdn.test/MainPatches/patches-manifest.json"},
      {"https://cdn.test//", "//news.json", "https://cdn.test/news.json"},
      {"https://cdn.test/live/", "FullClient/manifest.json",
       "https://cdn.test/live/FullClient/manifest.json"},
  };
  // Streaming the inputs into each failure tells which row of the table broke.
  for (const Case& c : cases) EXPECT_EQ(join_url(c.base, c.path), c.expected) << c.base << " + " << c.path;
}

TEST(BrowserUrl, EncodesWhatAnAddressMayNotHoldAfterTheHost) {
  struct Case {
    std::string_view given, sent;
  };
  // Tabs and line breaks inside the address are dropped rather than encoded, an existing %20 is
  // left alone rather than becoming %2520, each byte above 0x7F becomes its own %XX, and the
  // query, fragment and port pass through with only their blanks encoded.
  const Case cases[] = {
      {"https://cdn.test/Marloch Setup 1.0.95.exe", "https://cdn.test/Marloch%20Setup%201.0.95.exe"},
      {" \t https://cdn.test/setup.exe\r\n", "https://cdn.test/setup.exe"},
      {"https://cdn.test/a\tb\nc.exe", "https://cdn.test/abc.exe"},
      {"https://cdn.test/already%20encoded.exe", "https://cdn.test/already%20encoded.exe"},
      {"https://cdn.test/\"<>`{}.exe", "https://cdn.test/%22%3C%3E%60%7B%7D.exe"},
      {"https://cdn.test/Setup-\xC3\xA9.exe", "https://cdn.test/Setup-%C3%A9.exe"},
      {"https://cdn.test/setup.exe?v=1 2#top", "https://cdn.test/setup.exe?v=1%202#top"},
      {"https://cdn.test:8443/x", "https://cdn.test:8443/x"},
      {"https://cdn.test", "https://cdn.test"},
  };
  for (const Case& c : cases) EXPECT_EQ(browser_url(c.given), c.sent) << c.given;
}

}  // namespace
}  // namespace marloch::net
