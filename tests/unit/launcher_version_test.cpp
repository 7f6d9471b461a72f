/*
 * Tests how parse_version reads loose dotted version text and orders it against 1.0.94, how
 * read_launcher_version strictly accepts the update document as an object or as a positional
 * array, and how to_json writes LauncherUpdateStatus compactly. A refused document is a failed
 * result, not a default value.
 */
#include "lib/launcher_version.hpp"

#include <gtest/gtest.h>

namespace marloch::lib {
namespace {

std::string show(const VersionTriple& v) {
  // Comparing the text form keeps a failing row's message readable as major.minor.patch.
  return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
}

TEST(ParseVersion, ReadsTriplesAndComparesWithOurOwnVersion) {
  struct Case {
    std::string_view text;
    VersionTriple parsed;
    bool newer_than_ours;
  };
  // Pieces are split on dots and read as numbers, not text, so 100 is above 94; a piece that is
  // empty, holds a blank, has two signs, a minus, or exceeds 32 bits is dropped, and the next
  // pieces move up, so "v1.1.0" gives 1.0.0 and "++1.0.95" gives 0.95.0, while a single leading
  // plus is accepted.
  const Case cases[] = {
      {"1.0.94", {1, 0, 94}, false},
      {"1.0.95", {1, 0, 95}, true},
      {"1.1.0", {1, 1, 0}, true},
      {"2", {2, 0, 0}, true},
      {"1.0.100", {1, 0, 100}, true},  // numbers, not text
      {"1.0", {1, 0, 0}, false},
      {"1.0.94.7", {1, 0, 94}, false},  // a fourth number is ignored
      {"1.0.094", {1, 0, 94}, false},
      {"0.9.99", {0, 9, 99}, false},
      {"v1.1.0", {1, 0, 0}, false},  // "v1" is dropped and the rest moves up
      {"1.-1.95", {1, 95, 0}, true},
      {"1.0.95 ", {1, 0, 0}, false},  // a blank spoils its piece
      {"+1.0.95", {1, 0, 95}, true},
      {"1.0.4294967295", {1, 0, 4294967295u}, true},
      {"1.0.4294967296", {1, 0, 0}, false},  // above 32 bits
      {"1.0.0095", {1, 0, 95}, true},
      {"1..0.95", {1, 0, 95}, true},  // an empty piece is dropped
      {"++1.0.95", {0, 95, 0}, false},
      {"1.+.95", {1, 95, 0}, true},
      {"", {0, 0, 0}, false},
  };
  // The reference version goes through the same parser, and newer means strictly greater, so
  // "1.0.94" itself and any form that parses to it are not newer.
  const VersionTriple ours = parse_version("1.0.94");
  for (const Case& c : cases) {
    VersionTriple got = parse_version(c.text);
    EXPECT_EQ(show(got), show(c.parsed)) << "version \"" << c.text << "\"";
    EXPECT_EQ(got > ours, c.newer_than_ours) << "version \"" << c.text << "\"";
  }
}

TEST(LauncherVersionInfo, ReadsTheDocumentStrictly) {
  struct Case {
    std::string_view body;
    std::optional<LauncherVersionInfo> read;  // none: the document is refused
  };
  // Keys are case-sensitive, so "Forced" is an unknown key; unknown keys are skipped whatever they
  // hold, but a repeated known key, a null, or a wrong type under a known key refuses the
  // document, and so does any text after it.
  const Case cases[] = {
      {R"({"version":"1.0.95","url":"https://x/i.exe","notes":"n","forced":true})",
       LauncherVersionInfo{"1.0.95", "https://x/i.exe", "n", true}},
      {R"({"url":"u","version":"v"})", LauncherVersionInfo{"v", "u", "", false}},
      {R"({"version":"v","url":"u","extra":[1,{"a":null}],"Forced":"yes"})",
       LauncherVersionInfo{"v", "u", "", false}},
      {"{\"version\":\"v\",\"url\":\"u\"} \n", LauncherVersionInfo{"v", "u", "", false}},
      {R"(["v","u"])", LauncherVersionInfo{"v", "u", "", false}},
      {R"(["v","u","n",true])", LauncherVersionInfo{"v", "u", "n", true}},
      {R"({"version":"v"})", std::nullopt},
      {R"({"url":"u"})", std::nullopt},
      {R"({"version":"v","url":"u","version":"w"})", std::nullopt},
      {R"({"version":"v","url":"u","forced":"true"})", std::nullopt},
      {R"({"version":"v","url":"u","forced":null})", std::nullopt},
      {R"({"version":"v","url":"u","notes":null})", std::nullopt},
      {R"({"version":null,"url":"u"})", std::nullopt},
      {R"({"version":1.1,"url":"u"})", std::nullopt},
      {R"(["v"])", std::nullopt},
      {R"(["v","u","n",false,5])", std::nullopt},
      {R"({"version":"v","url":"u"}x)", std::nullopt},
      {R"("1.0.95")", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    auto got = read_launcher_version(c.body);
    if (c.read) {
      ASSERT_TRUE(got) << c.body << ": " << got.error();
      EXPECT_EQ(*got, *c.read) << c.body;
    } else {
      EXPECT_FALSE(got) << c.body << " was accepted";
    }
  }
}

TEST(LauncherVersionInfo, WritesCompactObjectsInDeclaredOrder) {
  // Fields come out in declaration order with no whitespace, and the quotes inside the url are
  // escaped.
  LauncherUpdateStatus status{true, {"1.0.95", "https://x/\"i\".exe", "", false}};
  EXPECT_EQ(
      to_json(status),
      R"({"available":true,"remote":{"version":"1.0.95","url":"https://x/\"i\".exe","notes":"","forced":false}})");
}

}  // namespace
}  // namespace marloch::lib
