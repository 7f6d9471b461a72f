#include "lib/game_settings.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/file_error.hpp"
#include "platform/files.hpp"
#include "platform/text.hpp"
#include "platform/unicode.hpp"
#include "platform/utf8_path.hpp"

namespace marloch::lib {
namespace {

using platform::file_error;
using platform::OsError;

// Far above any settings file the client writes; a longer file is refused rather than read whole.
constexpr std::uint64_t max_settings_length = 4 << 20;

// Locale folders under Data that the client reads a realmlist.wtf from.
constexpr std::array<std::string_view, 12> locale_codes = {"enus", "engb", "dede", "frfr", "eses", "esmx",
                                                           "ruru", "kokr", "zhcn", "zhtw", "encn", "entw"};

// Settings for a client that has never run, so that it skips its first-start screens.
constexpr std::array<std::pair<std::string_view, std::string_view>, 8> first_start_defaults = {{
    {"locale", "enUS"},
    {"readTOS", "1"},
    {"readEULA", "1"},
    {"readTerminationWithoutNotice", "1"},
    {"Sound_EnableAllSound", "0"},
    {"gxFixLag", "0"},
    {"hwDetect", "0"},
    {"movie", "0"},
}};

// Lines as the client writes them: "\n" ends a line, a "\r" before it belongs to the ending, and a
// last piece without "\n" counts only when it is not empty.
std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    if (end == std::string_view::npos) {
      lines.emplace_back(text);
      break;
    }
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string set_line(std::string_view key, std::string_view value) {
  return fmt::format("SET {} \"{}\"", key, value);
}

std::string realmlist_content(const Settings& settings) {
  return fmt::format("set realmlist {}\r\n", settings.logon_server);
}

std::string config_content(const Settings& settings, std::optional<std::string_view> existing,
                           const DisplayChoices& display) {
  std::vector<std::pair<std::string_view, std::string>> pairs = {{"realmList", settings.logon_server},
                                                                 {"realmName", settings.realm_name},
                                                                 {"portal", settings.logon_server}};
  if (display.resolution) pairs.emplace_back("gxResolution", *display.resolution);
  if (display.window) pairs.emplace_back("gxWindow", *display.window ? "1" : "0");
  if (display.refresh) pairs.emplace_back("gxRefresh", std::to_string(*display.refresh));
  if (!existing) {
    for (auto [key, value] : first_start_defaults) pairs.emplace_back(key, value);
    if (!display.window) pairs.emplace_back("gxWindow", "1");
  }

  std::vector<std::string> lines = split_lines(existing.value_or(""));
  for (const auto& [key, value] : pairs) {
    std::erase_if(lines, [&](const std::string& line) { return line_sets_key(line, key); });
    lines.push_back(set_line(key, value));
  }
  std::string content;
  for (const std::string& line : lines) content += line + "\r\n";
  return content;
}

// A settings file of the game folder (`relative` to it) is read and written only where every link
// on its way, and the file itself, lead to: another user who may write the game folder must not
// steer the read of a private file, or a write, to a file elsewhere.
Outcome check_inside(const std::filesystem::path& game, const std::filesystem::path& relative) {
  auto inside = platform::stays_inside(game, relative);
  if (inside && *inside) return {};
  const OsError error = inside ? OsError::without_code(platform::ErrorKind::other,
                                                       "A link on the way leads out of the game folder")
                               : inside.error();
  return std::unexpected(file_error("Read game connection settings",
                                    game / std::filesystem::path(relative).make_preferred(), error));
}

// The names of the locale folders under Data, in listing order; none when Data does not exist.
std::expected<std::vector<std::filesystem::path>, std::string> locale_folders(
    const std::filesystem::path& data) {
  auto listing = platform::FolderListing::open(data);
  if (!listing) {
    // Only a Data folder that is not there means none; a file named Data is a folder that cannot be read.
    if (platform::is_not_found_code(*listing.error().code()) && !platform::file_kind(data))
      return std::vector<std::filesystem::path>{};
    return std::unexpected(file_error("Read game locale folders", data, listing.error()));
  }
  std::vector<std::filesystem::path> folders;
  while (true) {
    auto entry = listing->next();
    if (!entry) return std::unexpected(file_error("Inspect game locale folder", data, entry.error()));
    if (!*entry) return folders;
    std::string name = platform::path_text(**entry);
    if (std::ranges::none_of(locale_codes, [&](std::string_view code) {
          return platform::equal_ignoring_ascii_case(name, code);
        }))
      continue;
    if (platform::file_kind(data / **entry) == platform::FileKind::folder) folders.push_back(**entry);
  }
}

}  // namespace

bool line_sets_key(std::string_view line, std::string_view key) {
  constexpr std::string_view bom = "\xEF\xBB\xBF";
  while (line.starts_with(bom)) line.remove_prefix(bom.size());
  std::vector<std::string_view> words = platform::split_on_white_space(line);
  return words.size() >= 2 && platform::equal_ignoring_ascii_case(words[0], "set") &&
         platform::equal_ignoring_ascii_case(words[1], key);
}

std::expected<std::optional<std::string>, std::string> read_settings_text(const std::filesystem::path& path) {
  auto failure = [&](const OsError& error) {
    return std::unexpected(file_error("Read game connection settings", path, error));
  };
  auto text = platform::read_file_if_exists(path, max_settings_length);
  if (!text) return failure(text.error());
  if (!*text) return std::optional<std::string>();
  if (!platform::is_valid_utf8(**text)) {
    return failure(
        OsError::without_code(platform::ErrorKind::invalid_data, "stream did not contain valid UTF-8"));
  }
  return std::move(*text);
}

Outcome write_file_atomic(const std::filesystem::path& target, std::string_view content) {
  auto existing = read_settings_text(target);
  if (!existing) return std::unexpected(existing.error());
  if (*existing && **existing == content) return {};

  if (!target.has_relative_path()) return std::unexpected("[FILE_IO] Configuration has no parent directory");
  auto written = platform::write_file_replacing(target, ".marloch-config-", content);
  if (written) return {};
  using Step = platform::FileWriteError::Step;
  const platform::FileWriteError& e = written.error();
  switch (e.step) {
    case Step::create_folder:
      return std::unexpected(file_error("Create game settings folder", e.file, e.error));
    case Step::no_free_name:
      return std::unexpected("[FILE_IO] Could not create a unique game settings file");
    case Step::create_temporary:
      return std::unexpected(file_error("Create temporary game settings", e.file, e.error));
    case Step::write_temporary:
      return std::unexpected(file_error("Save game connection settings", target, e.error));
    case Step::replace:
      return std::unexpected(platform::replace_game_file_text(e.file, target, *e.replaced));
  }
  std::unreachable();
}

Outcome write_config_wtf(const Settings& settings, const download::GameFolder& game,
                         const DisplayChoices& display) {
  const std::filesystem::path config = game / "WTF" / "Config.wtf";
  if (auto inside = check_inside(game.path(), "WTF/Config.wtf"); !inside) return inside;
  auto existing = read_settings_text(config);
  if (!existing) return std::unexpected(existing.error());
  if (auto written = write_file_atomic(config, config_content(settings, *existing, display)); !written) {
    return written;
  }

  const std::string realmlist = realmlist_content(settings);
  auto write_realmlist = [&](const std::filesystem::path& folder) -> Outcome {
    const std::filesystem::path relative = folder / "realmlist.wtf";
    if (auto inside = check_inside(game.path(), relative); !inside) return inside;
    return write_file_atomic(game / relative, realmlist);
  };
  if (auto written = write_realmlist({}); !written) return written;

  auto folders = locale_folders(game / "Data");
  if (!folders) return std::unexpected(folders.error());
  if (folders->empty()) folders->push_back("enUS");
  for (const std::filesystem::path& folder : *folders) {
    if (auto written = write_realmlist(std::filesystem::path("Data") / folder); !written) return written;
  }
  return {};
}

}  // namespace marloch::lib
