/*
 * Tests launch_game, which writes the chosen display settings into WTF/Config.wtf under the game
 * folder and then starts WoW.exe there with -realmlist, the logon server and a mode argument.
 * write_recording_program puts a program at WoW.exe that writes the folder it ran in and its
 * arguments, one per line, to a record file that wait_for_record returns. The failure tests pin
 * the order: a missing WoW.exe stops everything before the write, a program that cannot start
 * fails after it, and a failed settings read keeps the program from starting.
 */
#include "lib/game_start.hpp"

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <functional>

#include <gtest/gtest.h>

#include "../support/game_folder.hpp"
#include "../support/recording_program.hpp"
#include "../support/scratch_dir.hpp"
#include "../support/system_error_text.hpp"
#include "../support/wine.hpp"
#include "platform/utf8_path.hpp"

namespace marloch::lib {
namespace {

using platform::path_text;
using test::game_folder;
using test::read_file;
using test::ScratchDir;
using test::write_file;

// The logon server set here is what each expected record shows right after -realmlist.
Settings server() {
  Settings settings = built_in_settings();
  settings.logon_server = "logon.example";
  return settings;
}

TEST(LaunchGame, WritesTheDisplayChoicesAndStartsTheGameInItsFolder) {
  struct Case {
    std::string launch_mode;
    std::uint32_t refresh;
    std::string_view window_line;
    std::string_view mode_argument;
    std::string_view refresh_line;  // the last line of Config.wtf
  };
  // Only an exact "windowed" sets gxWindow "1", and only "fullscreen" gives -fullscreen, so
  // "Windowed" and the empty mode both get gxWindow "0" with -windowed. A refresh of 2 or more is
  // written as the file's last line.
  const Case cases[] = {
      {"windowed", 60, R"(SET gxWindow "1")", "-windowed", R"(SET gxRefresh "60")"},
      {"fullscreen", 144, R"(SET gxWindow "0")", "-fullscreen", R"(SET gxRefresh "144")"},
      {"Windowed", 2, R"(SET gxWindow "0")", "-windowed", R"(SET gxRefresh "2")"},
      {"", 60, R"(SET gxWindow "0")", "-windowed", R"(SET gxRefresh "60")"},
      // 0 and 1 keep the client's own rate where it stands.
      {"windowed", 0, R"(SET gxWindow "1")", "-windowed", R"(SET gxWindow "1")"},
      {"windowed", 1, R"(SET gxWindow "1")", "-windowed", R"(SET gxWindow "1")"},
  };
  for (const Case& c : cases) {
    std::string name = c.launch_mode + "/" + std::to_string(c.refresh);
    ScratchDir dir;
    const std::filesystem::path game = dir / "World of Warcraft";
    std::filesystem::create_directories(game / "WTF");
    // CRLF endings and a gxRefresh line at the start let the checks below tell whether that line
    // was kept in place or rewritten at the end.
    write_file(game / "WTF" / "Config.wtf", "SET gxRefresh \"75\"\r\nSET gxResolution \"800x600\"\r\n");
    const std::filesystem::path record = test::write_recording_program(game / "WoW.exe");

    auto launched = launch_game(server(), game_folder(game), c.launch_mode, "1920x1080", c.refresh);
    ASSERT_TRUE(launched) << name << ": " << launched.error();
    EXPECT_EQ(test::wait_for_record(record),
              path_text(game) + "\n-realmlist\nlogon.example\n" + std::string(c.mode_argument) + "\n")
        << name;
    std::string config = read_file(game / "WTF" / "Config.wtf");
    EXPECT_NE(config.find(std::string(c.window_line) + "\r\n"), std::string::npos) << name << config;
    EXPECT_TRUE(config.ends_with(std::string(c.refresh_line) + "\r\n")) << name << config;
    // For 144 the leading gxRefresh "75" line is gone and the file ends with gxRefresh "144"; for
    // 0 or 1 it stays first and gxWindow is the last line.
    EXPECT_EQ(config.starts_with("SET gxRefresh \"75\"\r\n"), c.refresh < 2) << name << config;
    EXPECT_NE(config.find("SET gxResolution \"1920x1080\"\r\n"), std::string::npos) << name << config;
  }
}

TEST(LaunchGame, MissingGameLeavesTheSettingsAlone) {
  ScratchDir dir;
  std::filesystem::create_directory(dir / "WTF");
  write_file(dir / "WTF" / "Config.wtf", "SET gxWindow \"0\"\n");
  for (const std::filesystem::path& game : {dir.path(), dir / "nowhere"}) {
    auto launched = launch_game(server(), game_folder(game), "windowed", "1920x1080", 60);
    ASSERT_FALSE(launched) << game;
    EXPECT_EQ(launched.error(), "WoW.exe not found in: " + path_text(game));
  }
  // Both the folder without WoW.exe and the folder that does not exist gave the "not found" error,
  // and the untouched Config.wtf and absent realmlist.wtf show that check runs before any file is
  // written.
  EXPECT_EQ(read_file(dir / "WTF" / "Config.wtf"), "SET gxWindow \"0\"\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "realmlist.wtf"));
}

TEST(LaunchGame, ProgramThatCannotStartIsReportedAfterTheSettingsWrite) {
  struct Case {
    std::string_view name;
    std::function<void(const std::filesystem::path&)> make;
  };
  const Case cases[] = {
      {"folder", [](const auto& p) { std::filesystem::create_directory(p); }},
#ifndef _WIN32  // Windows' file system holds no named pipe
      // It must not hold the start up while its first bytes are looked at.
      {"named pipe", [](const auto& p) { ASSERT_EQ(mkfifo(p.c_str(), 0755), 0); }},
#endif
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    // A folder or pipe under the name WoW.exe gets past the "not found" check but cannot be run.
    c.make(dir / "WoW.exe");
    auto launched = launch_game(server(), game_folder(dir.path()), "fullscreen", "1280x1024", 75);
    ASSERT_FALSE(launched) << c.name;
    // wine answers a folder with "invalid handle" (error 6).
    if (!test::under_wine()) {
      EXPECT_EQ(launched.error(),
                "Failed to launch WoW.exe: " + test::system_error_text("Permission denied (os error 13)",
                                                                       test::windows_error::access_denied))
          << c.name;
    }
    // No WTF folder was made here, so finding the requested refresh of 75 shows the launch created
    // Config.wtf before it tried to start the program.
    EXPECT_NE(read_file(dir / "WTF" / "Config.wtf").find("SET gxRefresh \"75\"\r\n"), std::string::npos);
  }
}

TEST(LaunchGame, SettingsFailureKeepsTheGameFromStarting) {
  ScratchDir dir;
  const std::filesystem::path record = test::write_recording_program(dir / "WoW.exe");
  std::filesystem::create_directory(dir / "WTF");
  // These bytes make the settings read fail, which must stop the launch before WoW.exe is run.
  write_file(dir / "WTF" / "Config.wtf", "\xFF\xFE");
  auto launched = launch_game(server(), game_folder(dir.path()), "windowed", "1920x1080", 60);
  ASSERT_FALSE(launched);
  EXPECT_TRUE(launched.error().starts_with("[FILE_IO] Read game connection settings\n")) << launched.error();
  // A program started anyway would have written its record within this wait, so the missing record
  // shows it never ran.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(std::filesystem::exists(record));
}

}  // namespace
}  // namespace marloch::lib
