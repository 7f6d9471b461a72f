/*
 * Checks a chosen game folder for the client's archives and a marker file, and writes that marker.
 * detect_game_dir lists Data and Data/enUS once each, lower-casing names so the check ignores
 * case, and reports the wanted names that are absent, in list order. game_dir_status_json turns
 * that result into the object the page reads. write_marloch_lock writes the marker and then the
 * connection settings, stopping at the first failure.
 */
#include "lib/game_folder.hpp"

#include <array>
#include <filesystem>
#include <set>
#include <string_view>

#include "download/extra_patches.hpp"
#include "json/writer.hpp"
#include "platform/file_error.hpp"
#include "platform/files.hpp"
#include "platform/unicode.hpp"

namespace marloch::lib {
namespace {

// These are written in lower case because listed names are lower-cased before the lookup, so a
// file named Patch-enUS.MPQ matches patch-enus.mpq.
constexpr std::array<std::string_view, 11> locale_archives = {"backup-enus.mpq",
                                                              "base-enus.mpq",
                                                              "expansion-locale-enus.mpq",
                                                              "expansion-speech-enus.mpq",
                                                              "lichking-locale-enus.mpq",
                                                              "lichking-speech-enus.mpq",
                                                              "locale-enus.mpq",
                                                              "patch-enus.mpq",
                                                              "patch-enus-2.mpq",
                                                              "patch-enus-3.mpq",
                                                              "speech-enus.mpq"};

// The lower-cased names of the regular files (links followed) directly in the folder; empty when
// the folder cannot be listed.
std::set<std::string> list_file_names(const std::filesystem::path& folder) {
  std::set<std::string> names;
  auto listing = platform::FolderListing::open(folder);
  if (!listing) return names;
  while (true) {
    auto entry = listing->next();
    // The loop ends at the listing's end or at its first error, keeping the names read so far.
    if (!entry || !*entry) return names;
    // Folders and other entries that are not regular files are skipped, so a folder named
    // base-enus.mpq does not count as present.
    if (platform::file_kind(folder / **entry) != platform::FileKind::regular) continue;
    names.insert(platform::to_lower_full(platform::path_text(**entry)));
  }
}

template <std::size_t N>
std::vector<std::string> missing(const std::array<std::string_view, N>& wanted,
                                 const std::set<std::string>& names) {
  std::vector<std::string> absent;
  for (std::string_view name : wanted) {
    // The order of wanted is kept: if only the second and fifth names are absent, the result holds
    // those two in that order.
    if (!names.contains(std::string(name))) absent.emplace_back(name);
  }
  return absent;
}

void write_names(json::Writer& out, const std::vector<std::string>& names) {
  out.begin_array();
  for (const std::string& name : names) out.text(name);
  out.end_array();
}

}  // namespace

GameDirStatus detect_game_dir(const download::GameFolder& game) {
  const std::filesystem::path data = game / "Data";
  GameDirStatus status;
  status.missing_base = missing(download::client_base_archives, list_file_names(data));
  status.missing_locale = missing(locale_archives, list_file_names(data / "enUS"));
  // Anything at that path counts, whatever its kind.
  status.has_marloch_lock = platform::file_kind(game / "marloch.lock").has_value();
  status.has_wow_files = status.missing_base.empty();
  return status;
}

std::string game_dir_status_json(const GameDirStatus& status) {
  json::Writer out;
  out.begin_object();
  // Compact output, such as
  // {"has_wow_files":true,"has_marloch_lock":false,"missing_base":[],"missing_locale":["speech-enus.mpq"]}.
  out.field("has_wow_files", status.has_wow_files);
  out.field("has_marloch_lock", status.has_marloch_lock);
  out.key("missing_base");
  write_names(out, status.missing_base);
  out.key("missing_locale");
  write_names(out, status.missing_locale);
  out.end_object();
  return out.take();
}

Outcome write_marloch_lock(const Settings& settings, const download::GameFolder& game) {
  const std::filesystem::path marker = game / "marloch.lock";
  auto failure = [&](const platform::OsError& error) {
    return std::unexpected(platform::file_error("Prepare game folder", marker, error));
  };
  // Truncate mode replaces any earlier marker content. A failure to open, write or close is
  // reported as Prepare game folder with the marker's path.
  auto file = platform::WritableFile::open(marker, platform::WritableFile::Open::truncate);
  if (!file) return failure(file.error());
  if (auto written = file->write_all(settings.marker_text); !written) return failure(written.error());
  if (auto closed = file->close(); !closed) return failure(closed.error());
  // The connection settings are written only after the marker is closed, and with no display
  // choices.
  return write_config_wtf(settings, game, {});
}

}  // namespace marloch::lib
