/*
 * Checks that WoW.exe is in the game folder, writes the realm and display settings through
 * write_config_wtf, and only then starts the client with the realm and window-mode arguments. Any
 * failure is returned as text, and nothing after it runs.
 */
#include "lib/game_start.hpp"

#include <filesystem>

#include "platform/files.hpp"
#include "platform/process.hpp"

namespace marloch::lib {

Outcome launch_game(const Settings& settings, const download::GameFolder& game,
                    const std::string& launch_mode, const std::string& resolution, std::uint32_t refresh) {
  const std::filesystem::path program = game / "WoW.exe";
  if (!platform::file_kind(program)) return std::unexpected("WoW.exe not found in: " + game.text());

  // Any launch_mode other than "windowed" writes window as false. The refresh rate is added only
  // from 2 up, so 0 or 1 leaves the client's own setting.
  DisplayChoices display{resolution, launch_mode == "windowed", std::nullopt};
  if (refresh >= 2) display.refresh = refresh;
  if (auto written = write_config_wtf(settings, game, display); !written) return written;

  // Only "fullscreen" passes -fullscreen; every other mode passes -windowed.
  std::vector<std::string> arguments = {"-realmlist", settings.logon_server,
                                        launch_mode == "fullscreen" ? "-fullscreen" : "-windowed"};
  // An empty game folder is the current folder, as for every other path formed from it.
  auto started =
      platform::start_process(program, arguments, game.empty() ? std::nullopt : std::optional(game.path()));
  if (!started) return std::unexpected("Failed to launch WoW.exe: " + started.error());
  return {};
}

}  // namespace marloch::lib
