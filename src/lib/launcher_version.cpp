/*
 * Reads launcher-version.json into LauncherVersionInfo through a field table, turns version text
 * into comparable triples, and answers the check as JSON. check_launcher_update fetches the
 * document, where a missing one is an error. It compares the remote version with settings.version
 * and returns the flag together with the whole remote record.
 */
#include "lib/launcher_version.hpp"

#include <array>
#include <optional>

#include "json/writer.hpp"
#include "lib/content_server.hpp"

namespace marloch::lib {
namespace {

using json::Presence;
using json::Read;

// An optional "+" and then only decimal digits. Anything else, an empty piece, or a value above
// UINT32_MAX gives none. Summing in 64 bits lets the test run after each digit, so "4294967296"
// fails on its last digit.
std::optional<std::uint32_t> version_piece(std::string_view piece) {
  if (piece.starts_with('+')) piece.remove_prefix(1);
  if (piece.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : piece) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > UINT32_MAX) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

// version and url are required; notes and forced take their defaults when absent.
constexpr auto launcher_version = json::record<LauncherVersionInfo>(
    "struct LauncherVersionInfo", json::field<&LauncherVersionInfo::version>("version"),
    json::field<&LauncherVersionInfo::url>("url"),
    json::field<&LauncherVersionInfo::notes>("notes", Presence::defaulted),
    json::field<&LauncherVersionInfo::forced>("forced", Presence::defaulted));

void write_info(json::Writer& w, const LauncherVersionInfo& info) {
  w.begin_object()
      .field("version", info.version)
      .field("url", info.url)
      .field("notes", info.notes)
      .field("forced", info.forced)
      .end_object();
}

}  // namespace

VersionTriple parse_version(std::string_view text) {
  std::array<std::uint32_t, 3> parts{};
  std::size_t found = 0;
  while (found < parts.size()) {
    std::size_t dot = text.find('.');
    // A rejected piece leaves found unchanged, so the next good piece takes its slot: "1.x.2"
    // gives 1.2.0. Pieces after the third are never read.
    if (auto n = version_piece(text.substr(0, dot))) parts[found++] = *n;
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return VersionTriple{parts[0], parts[1], parts[2]};
}

Read<LauncherVersionInfo> read_launcher_version(std::string_view body) {
  return json::read_record<LauncherVersionInfo>(body, launcher_version);
}

std::string to_json(const LauncherVersionInfo& info) {
  json::Writer w;
  write_info(w, info);
  return w.take();
}

std::string to_json(const LauncherUpdateStatus& status) {
  json::Writer w;
  w.begin_object().field("available", status.available).key("remote");
  write_info(w, status.remote);
  w.end_object();
  return w.take();
}

command::Answer check_launcher_update(const Settings& settings, const net::Timeouts& timeouts) {
  auto remote = fetch_document(settings, timeouts, "launcher-version.json", "Invalid version file",
                               Missing::error, read_launcher_version);
  if (!remote) return std::unexpected(std::move(remote.error()));
  // Triples compare major first, so "1.10.0" beats "1.9.9". An unreadable local version reads as
  // 0.0.0, so any higher remote version is available.
  bool available = parse_version((*remote)->version) > parse_version(settings.version);
  return to_json(LauncherUpdateStatus{available, std::move(**remote)});
}

}  // namespace marloch::lib
