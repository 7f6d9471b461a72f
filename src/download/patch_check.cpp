#include "download/patch_check.hpp"

#include <algorithm>
#include <chrono>
#include <ranges>

#include <fmt/format.h>

#include "download/extra_patches.hpp"
#include "download/network_error.hpp"
#include "download/stat_cache.hpp"
#include "net/client.hpp"
#include "net/url.hpp"

namespace marloch::download {
namespace {

using namespace std::chrono_literals;

void send_progress(command::Context& app, std::string file, std::uint64_t current, std::uint64_t total) {
  app.emit("check-progress", to_json(CheckProgress{std::move(file), current, total}));
}

}  // namespace

std::optional<std::filesystem::path> relative_game_path(std::string_view manifest_path) {
  std::string text(manifest_path);
  std::ranges::replace(text, '\\', '/');
  std::string_view trimmed = text;
  while (trimmed.starts_with('/')) trimmed.remove_prefix(1);
  if (trimmed.empty()) return std::nullopt;
  // A drive letter ("C:") names another folder on Windows, whatever the platform here says.
  auto is_letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (trimmed.size() >= 2 && is_letter(trimmed[0]) && trimmed[1] == ':') return std::nullopt;
  for (auto part : std::views::split(trimmed, '/')) {
    if (std::string_view(part.begin(), part.end()) == "..") return std::nullopt;
  }
  return std::filesystem::path(trimmed);
}

std::expected<PatchCheckResult, std::string> check_updates(command::Context& app, const Settings& settings,
                                                           const std::filesystem::path& game_dir) {
  auto client =
      net::Client::build({.connect_timeout = 15s, .read_timeout = 60s, .ca_file = settings.ca_file});
  if (!client) return std::unexpected(network_error("Create download connection", client.error()));

  const std::string manifest_url = net::join_url(settings.content_base, patch_manifest_path);
  auto response =
      client->get(manifest_url, {{"Cache-Control", "no-cache, no-store"}, {"Pragma", "no-cache"}});
  if (!response) return std::unexpected(network_error("Fetch patch list", response.error()));
  auto checked = check_http_status(std::move(*response), "Fetch patch list");
  if (!checked) return std::unexpected(std::move(checked.error()));

  auto manifest_failure = [&manifest_url](const net::Error& e) {
    return fmt::format("[MANIFEST] Cannot read patch list at {}: {}", manifest_url, e.description());
  };
  auto body = checked->read_all();
  if (!body) return std::unexpected(manifest_failure(body.error()));
  auto manifest = read_patch_manifest(*body);
  if (!manifest) return std::unexpected(manifest_failure(net::Error::decode(manifest.error())));

  PatchCheckResult result;
  ManifestPathSet keys = manifest_path_set(*manifest);
  send_progress(app, "Scanning for extra patches...", 0, 0);
  result.extras_moved = move_extra_patches(game_dir, keys);

  StatCache cache = load_stat_cache(app);
  const std::uint64_t total = manifest->size();
  std::uint64_t current = 0;
  for (const PatchFile& entry : *manifest) {
    send_progress(app, entry.path, ++current, total);
    auto relative = relative_game_path(entry.path);
    if (!relative) continue;  // would leave the game folder: neither judged nor listed
    if (is_outdated(game_dir / *relative, entry, cache)) result.outdated.push_back(entry);
  }
  save_stat_cache(app, cache);
  return result;
}

}  // namespace marloch::download
