// Inspecting the game folder the player chose, and marking it as ours.
#pragma once
#include <string>
#include <vector>

#include "lib/game_settings.hpp"
#include "settings/settings.hpp"

namespace marloch::lib {

struct GameDirStatus {
  bool has_wow_files = false;  // no base archive is missing
  bool has_marloch_lock = false;
  std::vector<std::string> missing_base;    // names from the base archive list, in its order
  std::vector<std::string> missing_locale;  // names from the enUS archive list, in its order
};

// Never fails: a folder that cannot be read shows as missing archives.
GameDirStatus detect_game_dir(const download::GameFolder& game);

std::string game_dir_status_json(const GameDirStatus& status);

// Writes marloch.lock (the folder itself is not created), then the connection settings.
Outcome write_marloch_lock(const Settings& settings, const download::GameFolder& game);

}  // namespace marloch::lib
