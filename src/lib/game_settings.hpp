// The game client's settings files: Config.wtf (SET lines) in WTF, and realmlist.wtf in the game
// folder and in each locale folder under Data. Every write goes through a temporary file that is
// moved over the target, so a file is either wholly old or wholly new.
#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "download/game_path.hpp"
#include "settings/settings.hpp"

namespace marloch::lib {

using Outcome = std::expected<void, std::string>;

// The player's display choices; each is written only when given.
struct DisplayChoices {
  std::optional<std::string> resolution;  // written exactly as given
  std::optional<bool> window;
  std::optional<std::uint32_t> refresh;
};

// Points the client at the server's realm and writes the given display choices: Config.wtf first,
// then the game folder's realmlist.wtf, then each locale folder's; stops at the first failure. A
// file that a link (on its way or the file itself) puts outside the game folder is refused.
Outcome write_config_wtf(const Settings& settings, const download::GameFolder& game,
                         const DisplayChoices& display);

// Puts content in place of the target through a uniquely named temporary file beside it. Writes
// nothing when the target already holds exactly this content.
Outcome write_file_atomic(const std::filesystem::path& target, std::string_view content);

// The whole file as UTF-8 text, none when it does not exist.
std::expected<std::optional<std::string>, std::string> read_settings_text(const std::filesystem::path& path);

// Whether the line is a SET line for the key (both words compared with ASCII case folded).
bool line_sets_key(std::string_view line, std::string_view key);

}  // namespace marloch::lib
