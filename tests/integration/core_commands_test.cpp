// The game folder, settings and game start commands through the real dispatcher, as the page
// calls them.
#include <gtest/gtest.h>

#include "../support/invoke.hpp"
#include "../support/recording_program.hpp"
#include "../support/scratch_dir.hpp"
#include "json/writer.hpp"
#include "platform/utf8_path.hpp"
#include "settings/settings.hpp"

namespace marloch {
namespace {

using test::ScratchDir;

// Runs marloch-invoke without a display and answers its standard output.
std::string invoke(const std::string& command, const std::string& args_json) {
  // The command and its JSON arguments are the only arguments; with no display, commands that need
  // one take their no-display path.
  return test::invoke({command, args_json}, {.without_display = true}).out;
}

std::string game_dir_args(const std::filesystem::path& game) {
  return R"({"gameDir":)" + json::quoted(platform::path_text(game)) + "}";
}

TEST(CoreCommands, FolderCheckThenPlay) {
  ScratchDir dir;
  const std::filesystem::path game = dir / "game";
  std::filesystem::create_directories(game / "Data");
  // Patch-3.MPQ in mixed case still satisfies the base list (missing_base is empty), so archive
  // names are matched regardless of case.
  for (auto name : {"common.mpq", "common-2.mpq", "expansion.mpq", "lichking.mpq", "patch.mpq", "patch-2.mpq",
                    "Patch-3.MPQ"}) {
    test::write_file(game / "Data" / name, "archive");
  }
  EXPECT_EQ(invoke("detect_game_dir", game_dir_args(game)),
            R"({"ok":{"has_wow_files":true,"has_marloch_lock":false,"missing_base":[],"missing_locale":[)"
            R"("backup-enus.mpq","base-enus.mpq","expansion-locale-enus.mpq","expansion-speech-enus.mpq",)"
            R"("lichking-locale-enus.mpq","lichking-speech-enus.mpq","locale-enus.mpq","patch-enus.mpq",)"
            R"("patch-enus-2.mpq","patch-enus-3.mpq","speech-enus.mpq"]}})"
            "\n");
  // Writing the lock is what turns has_marloch_lock to true in the second detect_game_dir below.
  EXPECT_EQ(invoke("write_marloch_lock", game_dir_args(game)), "{\"ok\":null}\n");
  EXPECT_EQ(invoke("ensure_config_wtf", game_dir_args(game)), "{\"ok\":null}\n");
  EXPECT_NE(invoke("detect_game_dir", game_dir_args(game)).find(R"("has_marloch_lock":true)"),
            std::string::npos);

  const std::string launch_args = R"({"gameDir":)" + json::quoted(platform::path_text(game)) +
                                  R"(,"launchMode":"fullscreen","resolution":"1920x1080","refresh":144})";
  // Before WoW.exe exists, the launch fails and names the game folder in its error.
  EXPECT_EQ(invoke("launch_game", launch_args),
            "{\"err\":" + json::quoted("WoW.exe not found in: " + platform::path_text(game)) + "}\n");
  const std::filesystem::path record = test::write_recording_program(game / "WoW.exe");
  EXPECT_EQ(invoke("launch_game", launch_args), "{\"ok\":null}\n");
  // The record is expected to hold the game folder and then each argument on its own line:
  // -realmlist, the built-in logon server and -fullscreen.
  EXPECT_EQ(test::wait_for_record(record), platform::path_text(game) + "\n-realmlist\n" +
                                               built_in_settings().logon_server + "\n-fullscreen\n");
  // The launch settings end Config.wtf as three CRLF-terminated SET lines; fullscreen mode writes
  // gxWindow "0".
  std::string config = test::read_file(game / "WTF" / "Config.wtf");
  EXPECT_TRUE(
      config.ends_with("SET gxResolution \"1920x1080\"\r\nSET gxWindow \"0\"\r\nSET gxRefresh \"144\"\r\n"))
      << config;
}

TEST(CoreCommands, DisplayQueriesWithoutAWindowOrDisplay) {
  // With no display, the resolution query answers null rather than an error.
  EXPECT_EQ(invoke("get_screen_resolution", "{}"), "{\"ok\":null}\n");
#ifndef _WIN32  // Windows always has a display
  EXPECT_EQ(invoke("get_refresh_rates", R"({"width":1920,"height":1080})"), "{\"ok\":[]}\n");
#endif
}

}  // namespace
}  // namespace marloch
