#include "net/url.hpp"

#include <gtest/gtest.h>

namespace marloch::net {
namespace {

TEST(JoinUrl, PutsExactlyOneSlashBetween) {
  struct Case {
    std::string_view base, path, expected;
  };
  const Case cases[] = {
      {"https://cdn.test", "news.json", "https://cdn.test/news.json"},
      {"https://cdn.test/", "news.json", "https://cdn.test/news.json"},
      {"https://cdn.test", "/MainPatches/patches-manifest.json",
       "https://cdn.test/MainPatches/patches-manifest.json"},
      {"https://cdn.test//", "//news.json", "https://cdn.test/news.json"},
      {"https://cdn.test/live/", "FullClient/manifest.json",
       "https://cdn.test/live/FullClient/manifest.json"},
  };
  for (const Case& c : cases) EXPECT_EQ(join_url(c.base, c.path), c.expected) << c.base << " + " << c.path;
}

}  // namespace
}  // namespace marloch::net
