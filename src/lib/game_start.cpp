#include "lib/game_start.hpp"

#include <filesystem>

#include "platform/files.hpp"
#include "platform/process.hpp"
#include "platform/utf8_path.hpp"

namespace marloch::lib {

Outcome launch_game(const Settings& settings, const std::string& game_dir, const std::string& launch_mode,
                    const std::string& resolution, std::uint32_t refresh) {
  const std::filesystem::path game = platform::path_from_utf8(game_dir);
  const std::filesystem::path program = game / "WoW.exe";
  if (!platform::file_kind(program)) return std::unexpected("WoW.exe not found in: " + game_dir);

  DisplayChoices display{resolution, launch_mode == "windowed", std::nullopt};
  if (refresh >= 2) display.refresh = refresh;
  if (auto written = write_config_wtf(settings, game_dir, display); !written) return written;

  std::vector<std::string> arguments = {"-realmlist", settings.logon_server,
                                        launch_mode == "fullscreen" ? "-fullscreen" : "-windowed"};
  // An empty game folder is the current folder, as for every other path formed from it.
  auto started =
      platform::start_process(program, arguments, game_dir.empty() ? std::nullopt : std::optional(game));
  if (!started) return std::unexpected("Failed to launch WoW.exe: " + started.error());
  return {};
}

}  // namespace marloch::lib
