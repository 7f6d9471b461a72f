#include "download/engines.hpp"

#include <set>

#include "download/game_path.hpp"
#include "download/network_error.hpp"
#include "net/url.hpp"
#include "platform/files.hpp"

namespace marloch::download {
namespace {

// The folders of one command's files. Each is checked for a link that leads out of the game folder
// once, when its first file comes. The files moved into it reach the disk's folder entries once,
// when the command ends (every way it ends, before it answers), not after every move: a power cut
// before then may undo some of the moves, each whole, and never a file's bytes, which are on the
// disk before it is moved. An undone move leaves the old game file (or none) and the verified
// partial file, so the next check finds the file outdated and the next download fetches or
// installs it again.
class CommandFolders {
 public:
  explicit CommandFolders(const GameFolder& game) : game_(game) {}
  CommandFolders(const CommandFolders&) = delete;
  CommandFolders& operator=(const CommandFolders&) = delete;
  // A folder that cannot be flushed leaves its moves to the system's own timing, which is no
  // reason to fail a command whose files are in place.
  ~CommandFolders() {
    for (const std::filesystem::path& folder : moved_into_) (void)platform::flush_folder(folder);
  }

  // Refuses an entry whose folder a link puts outside the game folder, then creates that folder.
  std::expected<void, std::string> prepare(std::string_view entry_path, const std::filesystem::path& target) {
    const std::filesystem::path folder = target.parent_path();
    if (!checked_.contains(folder)) {
      if (auto inside = check_target_folder(game_, entry_path); !inside) return inside;
      checked_.insert(folder);
    }
    return create_parent_folder(target);
  }

  void installed(const std::filesystem::path& target) { moved_into_.insert(target.parent_path()); }

 private:
  const GameFolder& game_;
  std::set<std::filesystem::path> checked_;
  std::set<std::filesystem::path> moved_into_;
};

template <class Entry>
ProgressPlace first_place(const std::vector<Entry>& entries) {
  ProgressPlace place;
  place.file_count = entries.size();
  for (const Entry& e : entries) place.total_bytes += e.size;
  return place;
}

}  // namespace

std::expected<void, std::string> run_patch_download(command::Context& app, const DownloadOptions& options,
                                                    const GameFolder& game,
                                                    const std::vector<PatchFile>& files) {
  // First, so that a pause or cancel left from an earlier download does not reach this one; one
  // client for every file, so that connections are reused.
  const command::DownloadRun run = app.downloads().start();
  auto client = build_download_client(options);
  if (!client) return std::unexpected(network_error("Create download connection", client.error()));
  ProgressPlace place = first_place(files);
  CommandFolders folders(game);
  for (std::size_t i = 0; i < files.size(); ++i) {
    const PatchFile& entry = files[i];
    if (run.cancel_requested()) return {};
    auto target = game_target(game, entry.path);
    if (!target) return std::unexpected(std::move(target.error()));
    if (auto prepared = folders.prepare(entry.path, *target); !prepared)
      return std::unexpected(std::move(prepared.error()));
    place.file = entry.path;
    place.file_index = i + 1;
    auto outcome = download_file(app, run, *client, options.timings,
                                 {*target, entry.url, entry.size, entry.hash}, place);
    if (!outcome) return std::unexpected(std::move(outcome.error()));
    if (*outcome == FileOutcome::cancelled) return {};
    folders.installed(*target);
    place.done_bytes += entry.size;
  }
  return {};
}

std::expected<void, std::string> run_client_download(command::Context& app, const DownloadOptions& options,
                                                     std::string_view content_base, const GameFolder& game) {
  // First, so that a pause or cancel left from an earlier download does not reach this one; one
  // client for every file, so that connections are reused.
  const command::DownloadRun run = app.downloads().start();
  auto client = build_download_client(options);
  if (!client) return std::unexpected(network_error("Create download connection", client.error()));

  // The flags are not looked at during the fetch: a cancel given now is seen at the first entry.
  auto entries = fetch_manifest(*client, net::join_url(content_base, "FullClient/manifest.json"), {},
                                "Fetch client file list", "client file list", read_client_manifest);
  if (!entries) return std::unexpected(std::move(entries.error()));

  ProgressPlace place = first_place(*entries);
  CommandFolders folders(game);
  for (std::size_t i = 0; i < entries->size(); ++i) {
    const ClientFile& entry = (*entries)[i];
    if (run.cancel_requested()) return {};
    auto target = game_target(game, entry.path);
    if (!target) return std::unexpected(std::move(target.error()));
    place.file = entry.path;
    place.file_index = i + 1;
    // Only the length is compared, so a complete client folder is checked without reading a file.
    if (platform::regular_file_length(*target) == entry.size) {
      place.done_bytes += entry.size;
      send_progress(app, place, 0, 0);
      continue;
    }
    if (auto prepared = folders.prepare(entry.path, *target); !prepared)
      return std::unexpected(std::move(prepared.error()));
    auto outcome = download_file(app, run, *client, options.timings,
                                 {*target, entry.url, entry.size, std::nullopt}, place);
    if (!outcome) return std::unexpected(std::move(outcome.error()));
    if (*outcome == FileOutcome::cancelled) return {};
    folders.installed(*target);
    place.done_bytes += entry.size;
  }
  return {};
}

}  // namespace marloch::download
