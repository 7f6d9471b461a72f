// The records that cross the borders of game file synchronisation: the two manifests, the resume
// file, the stat cache, the patch check's answer and the two progress payloads.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "json/read.hpp"

namespace marloch::download {

struct PatchFile {
  std::string path;
  std::string url;
  std::uint64_t size = 0;
  std::optional<std::string> hash;
  bool operator==(const PatchFile&) const = default;
};

struct ClientFile {
  std::string path;
  std::string url;
  std::uint64_t size = 0;
  bool operator==(const ClientFile&) const = default;
};

struct Partial {
  std::string url;
  std::uint64_t size = 0;
  std::optional<std::string> hash;
  std::optional<std::string> etag;
  bool complete = false;
  bool operator==(const Partial&) const = default;
};

struct CacheEntry {
  std::string md5;
  std::uint64_t mtime = 0;
  std::uint64_t size = 0;
  bool operator==(const CacheEntry&) const = default;
};

struct StatCache {
  std::unordered_map<std::string, CacheEntry> entries;
  bool operator==(const StatCache&) const = default;
};

struct PatchCheckResult {
  std::vector<PatchFile> outdated;
  std::vector<std::string> extras_moved;
};

struct CheckProgress {
  std::string_view file;
  std::uint64_t current = 0;
  std::uint64_t total = 0;
};

struct DownloadProgress {
  std::string file;
  std::uint64_t file_index = 0;
  std::uint64_t file_count = 0;
  std::uint64_t bytes = 0;
  std::uint64_t total_bytes = 0;
  float speed_mbs = 0;
};

// Readers of whole documents; each answers the record or the first fault's description.
json::Read<std::vector<PatchFile>> read_patch_manifest(std::string_view bytes);
json::Read<std::vector<ClientFile>> read_client_manifest(std::string_view bytes);
json::Read<Partial> read_partial(std::string_view bytes);
json::Read<StatCache> read_stat_cache(std::string_view text);  // must be valid UTF-8
// The `files` argument of a command, already parsed by the command bridge.
json::Read<std::vector<PatchFile>> read_patch_files(const nlohmann::json& files);

// Writers: compact JSON, except the stat cache, which is written pretty.
std::string to_json(const PatchCheckResult& r);
std::string to_json(const CheckProgress& p);
std::string to_json(const DownloadProgress& p);
std::string to_json(const Partial& p);
std::string to_pretty_json(const StatCache& c);

}  // namespace marloch::download
