#include "download/engines.hpp"

#include "download/game_path.hpp"
#include "download/network_error.hpp"
#include "net/url.hpp"
#include "platform/files.hpp"

namespace marloch::download {
namespace {

template <class Entry>
ProgressPlace first_place(const std::vector<Entry>& entries) {
  ProgressPlace place;
  place.file_count = entries.size();
  for (const Entry& e : entries) place.total_bytes += e.size;
  return place;
}

}  // namespace

std::expected<void, std::string> run_patch_download(command::Context& app, const DownloadOptions& options,
                                                    std::string_view game_dir,
                                                    const std::vector<PatchFile>& files) {
  // First, so that a pause or cancel left from an earlier download does not reach this one; one
  // client for every file, so that connections are reused.
  const command::DownloadRun run = app.downloads().start();
  auto client = build_download_client(options);
  if (!client) return std::unexpected(network_error("Create download connection", client.error()));
  ProgressPlace place = first_place(files);
  for (std::size_t i = 0; i < files.size(); ++i) {
    const PatchFile& entry = files[i];
    if (run.cancel_requested()) return {};
    auto target = game_target(game_dir, entry.path);
    if (!target) return std::unexpected(std::move(target.error()));
    if (auto inside = check_target_folder(game_dir, entry.path); !inside)
      return std::unexpected(std::move(inside.error()));
    if (auto made = create_parent_folder(*target); !made) return std::unexpected(std::move(made.error()));
    place.file = entry.path;
    place.file_index = i + 1;
    auto outcome = download_file(app, run, *client, options.timings,
                                 {*target, entry.url, entry.size, entry.hash}, place);
    if (!outcome) return std::unexpected(std::move(outcome.error()));
    if (*outcome == FileOutcome::cancelled) return {};
    place.done_bytes += entry.size;
  }
  return {};
}

std::expected<void, std::string> run_client_download(command::Context& app, const DownloadOptions& options,
                                                     std::string_view content_base,
                                                     std::string_view game_dir) {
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
  for (std::size_t i = 0; i < entries->size(); ++i) {
    const ClientFile& entry = (*entries)[i];
    if (run.cancel_requested()) return {};
    auto target = game_target(game_dir, entry.path);
    if (!target) return std::unexpected(std::move(target.error()));
    place.file = entry.path;
    place.file_index = i + 1;
    // Only the length is compared, so a complete client folder is checked without reading a file.
    if (platform::regular_file_length(*target) == entry.size) {
      place.done_bytes += entry.size;
      send_progress(app, place, 0, 0);
      continue;
    }
    if (auto inside = check_target_folder(game_dir, entry.path); !inside)
      return std::unexpected(std::move(inside.error()));
    if (auto made = create_parent_folder(*target); !made) return std::unexpected(std::move(made.error()));
    auto outcome = download_file(app, run, *client, options.timings,
                                 {*target, entry.url, entry.size, std::nullopt}, place);
    if (!outcome) return std::unexpected(std::move(outcome.error()));
    if (*outcome == FileOutcome::cancelled) return {};
    place.done_bytes += entry.size;
  }
  return {};
}

}  // namespace marloch::download
