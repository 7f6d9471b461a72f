#include "download/patch_check.hpp"

#include <algorithm>
#include <ranges>

#include "download/extra_patches.hpp"
#include "download/file_download.hpp"
#include "download/network_error.hpp"
#include "download/stat_cache.hpp"
#include "net/client.hpp"
#include "net/url.hpp"
#include "platform/files.hpp"

namespace marloch::download {
namespace {

void send_progress(command::Context& app, std::string_view file, std::uint64_t current, std::uint64_t total) {
  app.emit("check-progress", to_json(CheckProgress{file, current, total}));
}

}  // namespace

std::optional<std::string> relative_game_path(std::string_view manifest_path) {
  std::string text(manifest_path);
  std::ranges::replace(text, '\\', '/');
  const std::size_t first = text.find_first_not_of('/');
  if (first == std::string::npos) return std::nullopt;
  text.erase(0, first);
  // A drive letter ("C:") names another folder on Windows, whatever the platform here says.
  auto is_letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (text.size() >= 2 && is_letter(text[0]) && text[1] == ':') return std::nullopt;
  for (auto part : std::views::split(text, '/')) {
    if (std::string_view(part.begin(), part.end()) == "..") return std::nullopt;
  }
  // A NUL would cut the path short at every system call, so it would name another file.
  if (!platform::is_whole_system_path(text)) return std::nullopt;
  return text;
}

std::expected<PatchCheckResult, std::string> check_updates(command::Context& app, const Settings& settings,
                                                           const std::filesystem::path& game_dir) {
  // The download engines' time-outs.
  auto client = build_download_client({settings.ca_file, {}});
  if (!client) return std::unexpected(network_error("Create download connection", client.error()));

  auto manifest = fetch_manifest(*client, net::join_url(settings.content_base, patch_manifest_path),
                                 {{"Cache-Control", "no-cache, no-store"}, {"Pragma", "no-cache"}},
                                 "Fetch patch list", "patch list", read_patch_manifest);
  if (!manifest) return std::unexpected(std::move(manifest.error()));

  PatchCheckResult result;
  send_progress(app, "Scanning for extra patches...", 0, 0);
  result.extras_moved = move_extra_patches(game_dir, *manifest);

  StatCache cache = load_stat_cache(app);
  // A cache read whole from its file that gains no fingerprint is already on the disk as it is; an
  // empty one is written, so that a missing or damaged file is replaced by a well-formed one.
  bool cache_changed = cache.entries.empty();
  const std::uint64_t total = manifest->size();
  std::uint64_t current = 0;
  platform::FileStatusUnder game_files(game_dir);
  for (const PatchFile& entry : *manifest) {
    send_progress(app, entry.path, ++current, total);
    auto relative = relative_game_path(entry.path);
    if (!relative) continue;  // would leave the game folder: neither judged nor listed
    // The joined path is needed only for a file the cache does not know; it is cheap to write out.
    const std::string file = game_dir.empty() ? *relative : game_dir.native() + '/' + *relative;
    if (is_outdated(game_files.status(*relative), file, entry, cache, &cache_changed))
      result.outdated.push_back(entry);
  }
  if (cache_changed) save_stat_cache(app, cache);
  return result;
}

}  // namespace marloch::download
