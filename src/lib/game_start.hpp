// Starting the game client pointed at the server.
#pragma once
#include <cstdint>
#include <string>

#include "lib/game_settings.hpp"
#include "settings/settings.hpp"

namespace marloch::lib {

// Writes the display choices and connection settings, then starts WoW.exe from the game folder
// without waiting for it. A refresh rate below 2 leaves the client's own setting.
Outcome launch_game(const Settings& settings, const download::GameFolder& game,
                    const std::string& launch_mode, const std::string& resolution, std::uint32_t refresh);

}  // namespace marloch::lib
