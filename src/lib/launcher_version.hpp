// The launcher version check: the document launcher-version.json, version numbers and the command.
#pragma once
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "command/page_call.hpp"
#include "json/read.hpp"
#include "net/client.hpp"
#include "settings/settings.hpp"

namespace marloch::lib {

struct VersionTriple {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t patch = 0;
  auto operator<=>(const VersionTriple&) const = default;
};

// Dotted numbers, leniently: pieces that are not an optional "+" and decimal digits within
// 32 bits are dropped and the later ones move up, so "v1.2.3" reads as 2.3.0. Missing parts are 0.
VersionTriple parse_version(std::string_view text);

struct LauncherVersionInfo {
  std::string version;
  std::string url;  // the installer of that version
  std::string notes;
  bool forced = false;  // the player may not skip this update
  bool operator==(const LauncherVersionInfo&) const = default;
};

struct LauncherUpdateStatus {
  bool available = false;
  LauncherVersionInfo remote;
};

json::Read<LauncherVersionInfo> read_launcher_version(std::string_view body);
std::string to_json(const LauncherVersionInfo& info);
std::string to_json(const LauncherUpdateStatus& status);

// Fetches launcher-version.json and compares its version with our own (settings.version).
command::Answer check_launcher_update(const Settings& settings, const net::Timeouts& timeouts);

}  // namespace marloch::lib
