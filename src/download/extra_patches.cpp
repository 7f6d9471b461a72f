#include "download/extra_patches.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "platform/files.hpp"
#include "platform/text.hpp"
#include "platform/unicode.hpp"
#include "platform/utf8_path.hpp"

namespace marloch::download {
namespace {

namespace fs = std::filesystem;

bool is_ascii_lower_letter(char c) {
  return c >= 'a' && c <= 'z';
}

// Read from the name's text, as path::extension would (a name that starts with its only dot has
// none), without taking the path apart: the scan asks this of every file in Data.
bool has_mpq_extension(const fs::path& file) {
  using Char = fs::path::value_type;
  const std::basic_string_view<Char> name = file.native();
  const Char separators[] = {Char('/'), fs::path::preferred_separator, Char(0)};
  const std::size_t slash = name.find_last_of(separators);
  const auto last = name.substr(slash == name.npos ? 0 : slash + 1);
  const std::size_t dot = last.rfind(Char('.'));
  if (dot == last.npos || dot == 0 || (last.size() == 2 && last[0] == Char('.') && last[1] == Char('.')))
    return false;
  const auto extension = last.substr(dot);
  constexpr std::string_view mpq = ".mpq";
  auto lower = [](Char c) { return c >= Char('A') && c <= Char('Z') ? Char(c - 'A' + 'a') : c; };
  return extension.size() == mpq.size() && std::equal(extension.begin(), extension.end(), mpq.begin(),
                                                      [&](Char c, char m) { return lower(c) == Char(m); });
}

bool is_standard_base_archive(std::string_view name) {
  return std::ranges::find(client_base_archives, name) != client_base_archives.end();
}

// The client's own archives in a folder under Data (the locale folders), by lower-cased name.
bool is_standard_locale_archive(std::string_view name) {
  constexpr std::array prefixes = {"locale-",          "speech-",           "base-",
                                   "backup-",          "expansion-locale-", "expansion-speech-",
                                   "lichking-locale-", "lichking-speech-"};
  if (std::ranges::any_of(prefixes, [name](std::string_view p) { return name.starts_with(p); })) return true;
  // "patch-" and four letters of a locale, then ".mpq", "-2.mpq" or "-3.mpq".
  if (!name.starts_with("patch-") || name.size() < 14) return false;
  if (!std::ranges::all_of(name.substr(6, 4), is_ascii_lower_letter)) return false;
  std::string_view rest = name.substr(10);
  return rest == ".mpq" || rest == "-2.mpq" || rest == "-3.mpq";
}

std::string manifest_key(std::string path) {
  std::ranges::replace(path, '\\', '/');
  std::string_view trimmed = path;
  while (trimmed.starts_with('/')) trimmed.remove_prefix(1);
  return platform::to_lower_full(trimmed);
}

// "Patch-Z.MPQ" -> "Patch-Z (2).MPQ" for n = 2.
fs::path numbered(const fs::path& name, int n) {
  return platform::path_from_utf8(platform::path_text(name.stem()) + " (" + std::to_string(n) + ")" +
                                  platform::path_text(name.extension()));
}

// Moves `file` into `backup` under its own name or the first free numbered one.
bool move_to_backup(const fs::path& file, const fs::path& backup) {
  const fs::path name = file.filename();
  for (int n = 1; n <= 10'000; ++n) {
    auto moved = platform::rename_no_replace(file, backup / (n == 1 ? name : numbered(name, n)));
    if (moved) return true;
    if (!platform::is_already_exists_code(*moved.error().code())) return false;
  }
  return false;
}

// Whether a folder of the game folder, every link on its way followed, lies inside it, as the
// download engines judge their folders: another user who may write the game folder must not make
// its archives move from, or into, a folder elsewhere.
bool stays_in_game_folder(const GameFolder& game, const fs::path& relative) {
  auto inside = platform::stays_inside(game.path(), relative);
  return inside && *inside;
}

// The names in a folder, up to the first the listing cannot read; none for a folder that cannot be
// listed at all.
std::vector<fs::path> list(const fs::path& folder) {
  std::vector<fs::path> names;
  auto listing = platform::FolderListing::open(folder);
  if (!listing) return names;
  while (true) {
    auto name = listing->next();
    if (!name || !*name) return names;
    names.push_back(std::move(**name));
  }
}

}  // namespace

ManifestPathSet manifest_path_set(const std::vector<PatchFile>& manifest) {
  ManifestPathSet keys;
  for (const PatchFile& entry : manifest) keys.insert(manifest_key(entry.path));
  return keys;
}

std::vector<ExtraPatchCandidate> find_extra_patch_candidates(const GameFolder& game) {
  const fs::path data = game / "Data";
  std::vector<ExtraPatchCandidate> found;
  // Only archives are looked at more closely, so a folder of other files costs no more than its listing.
  auto consider = [&](const fs::path& file, const fs::path& relative, bool in_locale_folder) {
    if (platform::file_kind(file) != platform::FileKind::regular) return;
    std::string name = platform::to_lower_full(platform::path_text(file.filename()));
    if (in_locale_folder ? is_standard_locale_archive(name) : is_standard_base_archive(name)) return;
    found.push_back({file, relative});
  };
  if (platform::file_kind(data) != platform::FileKind::folder || !stays_in_game_folder(game, "Data"))
    return found;
  for (const fs::path& name : list(data)) {
    const fs::path entry = data / name;
    const fs::path rel = fs::path("Data") / name;
    if (platform::file_kind(entry) == platform::FileKind::folder) {
      if (!stays_in_game_folder(game, rel)) continue;
      for (const fs::path& inner : list(entry)) {
        if (has_mpq_extension(inner)) consider(entry / inner, rel / inner, true);
      }
    } else if (has_mpq_extension(name)) {
      consider(entry, rel, false);
    }
  }
  return found;
}

std::vector<std::string> move_extra_patches(const GameFolder& game,
                                            const std::vector<ExtraPatchCandidate>& candidates,
                                            const std::vector<PatchFile>& manifest) {
  std::vector<std::string> moved;
  if (candidates.empty()) return moved;  // most game folders: no key set to build
  const ManifestPathSet keys = manifest_path_set(manifest);
  const fs::path backup = game / "MarlochBackup";
  if (!stays_in_game_folder(game, "MarlochBackup")) return moved;
  for (const ExtraPatchCandidate& candidate : candidates) {
    if (keys.contains(manifest_key(platform::path_text(candidate.relative)))) continue;
    (void)platform::create_folders(backup);  // a backup folder that cannot be made shows as a failed move
    if (move_to_backup(candidate.file, backup))
      moved.push_back(platform::path_text(candidate.file.filename()));
  }
  return moved;
}

}  // namespace marloch::download
