// check_updates through marloch-invoke against a real web server (nginx over HTTPS) that serves the
// fixture folder tests/fixtures/content.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../support/content_server.hpp"
#include "../support/invoke.hpp"
#include "../support/scratch_dir.hpp"
#include "json/writer.hpp"
#include "platform/utf8_path.hpp"

namespace marloch {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

using test::Invocation;
using test::invoke;

// The same served folder is checked twice: first with every fixture file in place, then after the
// manifest is deleted, so the second run meets the server's 404 rather than a connection failure.
TEST(CheckUpdatesThroughInvoke, AgainstNginxOverHttps) {
  test::ScratchDir dir;
  test::TestCa ca(dir.path());
  fs::path content = dir / "content";
  fs::copy(fs::path(MARLOCH_SOURCE_DIR) / "tests/fixtures/content", content, fs::copy_options::recursive);
  test::NginxServer nginx(content, ca, dir / "nginx");
  fs::path game = dir / "game";
  fs::create_directories(game / "Data" / "enUS");
  // The expected answer lists only the enUS patch as outdated, so the check takes this three-byte
  // file as current.
  test::write_file(game / "Data" / "patch-4.MPQ", "abc");
  // A patch file the manifest does not name: the first run is expected to move it into
  // MarlochBackup and report it in extras_moved.
  test::write_file(game / "Data" / "enUS" / "Patch-Old.mpq", "extra");

  const std::vector<std::string> args = {
      "--cdn-base",    nginx.base_url(),
      "--app-data",    platform::path_text(dir / "app"),
      "--ca-file",     platform::path_text(ca.ca_file()),
      "check_updates", R"({"gameDir":)" + json::quoted(platform::path_text(game)) + "}"};
  // One JSON line per progress event, then the answer line: first the scan for extra patches, then
  // one event per manifest entry, with current counting up to total.
  Invocation first = invoke(args);
  EXPECT_EQ(first.exit_code, 0);
  EXPECT_THAT(
      first.lines(),
      ElementsAre(
          R"({"event":"check-progress","payload":{"file":"Scanning for extra patches...","current":0,"total":0}})",
          R"({"event":"check-progress","payload":{"file":"Data\\patch-4.MPQ","current":1,"total":2}})",
          R"({"event":"check-progress","payload":{"file":"Data\\enUS\\patch-enUS-4.MPQ","current":2,"total":2}})",
          R"({"ok":{"outdated":[{"path":"Data\\enUS\\patch-enUS-4.MPQ","url":"https://cdn.invalid/files/patch-enUS-4.MPQ",)"
          R"("size":1024,"hash":"00000000000000000000000000000000"}],"extras_moved":["Patch-Old.mpq"]}})"));
  EXPECT_TRUE(fs::exists(game / "MarlochBackup" / "Patch-Old.mpq"));
  // The stat cache is written under the folder given by --app-data.
  EXPECT_TRUE(fs::exists(dir / "app" / "stat_cache.json"));

  // Without the manifest the server answers 404, and the check says so in its HTTP text.
  fs::remove(content / "MainPatches" / "patches-manifest.json");
  Invocation missing = invoke(args);
  // The failing run exits with 1 and prints only its err line, with no progress events before it.
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_THAT(missing.lines(),
              ElementsAre(R"({"err":"[HTTP_404] Fetch patch list\nURL: )" + nginx.base_url() +
                          R"(/MainPatches/patches-manifest.json\nServer response: 404 Not Found\n)"
                          R"(Request ID: not provided"})"));
}

}  // namespace
}  // namespace marloch
