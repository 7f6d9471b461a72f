#include "download/patch_check.hpp"

#include <algorithm>
#include <future>
#include <optional>
#include <ranges>
#include <string>
#include <vector>

#include "download/extra_patches.hpp"
#include "download/file_download.hpp"
#include "download/game_path.hpp"
#include "download/network_error.hpp"
#include "download/stat_cache.hpp"
#include "net/client.hpp"
#include "net/url.hpp"
#include "platform/files.hpp"
#include "platform/utf8_path.hpp"

namespace marloch::download {
namespace {

void send_progress(command::Context& app, std::string_view file, std::uint64_t current, std::uint64_t total) {
  app.emit("check-progress", to_json(CheckProgress{file, current, total}));
}

// Both policies: where no thread can be started, the work is done when its result is asked for.
constexpr auto either_policy = std::launch::async | std::launch::deferred;

// Where an entry's file lies in the game folder (nothing: no name there) and what a look at it
// tells (nothing: it cannot be taken).
struct GameFile {
  std::optional<std::string> relative;
  std::optional<platform::FileStatus> status;
};

// The game files of every entry, looked up by a few threads side by side: a warm check is mostly
// these lookups, which the system answers in parallel.
std::vector<GameFile> look_up_game_files(const GameFolder& game, const std::vector<PatchFile>& manifest) {
  constexpr std::size_t threads = 4;
  constexpr std::size_t least_per_thread = 512;  // fewer are not worth a thread
  std::vector<GameFile> found(manifest.size());
  auto look_up = [&](std::size_t from, std::size_t to) {
    platform::FileStatusUnder files(game.path());
    for (std::size_t i = from; i < to; ++i) {
      found[i].relative = relative_game_path(manifest[i].path);
      if (!found[i].relative) continue;
      if (auto status = files.status(*found[i].relative)) found[i].status = *status;
    }
  };
  const std::size_t share = std::max(least_per_thread, (manifest.size() + threads - 1) / threads);
  std::vector<std::future<void>> others;
  for (std::size_t from = share; from < manifest.size(); from += share)
    others.push_back(std::async(either_policy, look_up, from, std::min(from + share, manifest.size())));
  look_up(0, std::min(share, manifest.size()));
  for (auto& other : others) other.get();
  return found;
}

}  // namespace

std::optional<std::string> relative_game_path(std::string_view manifest_path) {
  std::string slashed(manifest_path);
  std::ranges::replace(slashed, '\\', '/');
  // A "." names the folder it stands in on every system, so it is dropped: the path then means
  // the same here as on Windows, also where it ends in one.
  std::string text;
  for (auto part : std::views::split(slashed, '/')) {
    std::string_view name(part.begin(), part.end());
    if (name == ".") continue;
    // Windows would read some names as another file, a folder above, another drive or a device,
    // whatever the platform here says.
    if (!name.empty() && !is_plain_windows_name(name)) return std::nullopt;
    if (!text.empty() || !name.empty()) (text += name) += '/';
  }
  if (text.empty()) return std::nullopt;
  text.pop_back();
  // A NUL would cut the path short at every system call, so it would name another file.
  if (!platform::is_whole_system_path(text)) return std::nullopt;
  return text;
}

std::expected<PatchCheckResult, std::string> check_updates(command::Context& app, const Settings& settings,
                                                           const GameFolder& game) {
  // The saved stat cache does not depend on the manifest, so it is read while the manifest is
  // fetched.
  auto cache_read = std::async(either_policy, [&app] { return load_stat_cache(app); });
  // Nor does the listing of the game's archives; only which of them move waits for the manifest.
  auto candidates_found = std::async(either_policy, [&game] { return find_extra_patch_candidates(game); });
  // The download engines' time-outs.
  auto client = build_download_client({settings.ca_file, {}});
  if (!client) return std::unexpected(network_error("Create download connection", client.error()));

  auto manifest = fetch_manifest(*client, net::join_url(settings.content_base, patch_manifest_path),
                                 {{"Cache-Control", "no-cache, no-store"}, {"Pragma", "no-cache"}},
                                 "Fetch patch list", "patch list", read_patch_manifest);
  if (!manifest) return std::unexpected(std::move(manifest.error()));

  PatchCheckResult result;
  send_progress(app, "Scanning for extra patches...", 0, 0);
  result.extras_moved = move_extra_patches(game, candidates_found.get(), *manifest);

  const std::vector<GameFile> game_files = look_up_game_files(game, *manifest);
  StatCache cache = cache_read.get();
  // A cache read whole from its file that gains no fingerprint is already on the disk as it is; an
  // empty one is written, so that a missing or damaged file is replaced by a well-formed one.
  bool cache_changed = cache.entries.empty();
  const std::uint64_t total = manifest->size();
  std::filesystem::path::string_type file;  // the joined path, needed only for a file the cache does not know
  for (std::size_t i = 0; i < manifest->size(); ++i) {
    const PatchFile& entry = (*manifest)[i];
    send_progress(app, entry.path, i + 1, total);
    const GameFile& found = game_files[i];
    if (!found.relative) continue;  // would leave the game folder: neither judged nor listed
    file.assign(game.path().native());
    if (!file.empty()) file += '/';
    platform::append_utf8(file, *found.relative);
    if (is_outdated(found.status, file, entry, cache, &cache_changed)) result.outdated.push_back(entry);
  }
  if (cache_changed) save_stat_cache(app, cache);
  return result;
}

}  // namespace marloch::download
