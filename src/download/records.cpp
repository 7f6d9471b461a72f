/*
 * Binds each record type to its JSON field names through constexpr json::record descriptors that
 * the readers use, and writes outgoing records with json::Writer. The one exception is the
 * check-progress payload, which is built by hand. Readers answer the record or the first fault's
 * description through json::Read. A written Partial or StatCache reads back only while the names
 * in its descriptor and its writer stay the same.
 */
#include "download/records.hpp"

#include <charconv>
#include <iterator>

#include <nlohmann/json.hpp>

#include "json/writer.hpp"
#include "platform/text.hpp"

namespace marloch::download {
namespace {

// These names must match write_patch_file below, since the patch check's answer lists PatchFile
// records in the same shape.
constexpr auto patch_file = json::record<PatchFile>(
    "struct PatchFile", json::field<&PatchFile::path>("path"), json::field<&PatchFile::url>("url"),
    json::field<&PatchFile::size>("size"), json::field<&PatchFile::hash>("hash"));

// ClientFile has no hash field, so a client manifest entry carries only path, url and size.
constexpr auto client_file =
    json::record<ClientFile>("struct ClientFile", json::field<&ClientFile::path>("path"),
                             json::field<&ClientFile::url>("url"), json::field<&ClientFile::size>("size"));

constexpr auto partial =
    json::record<Partial>("struct Partial", json::field<&Partial::url>("url"),
                          json::field<&Partial::size>("size"), json::field<&Partial::hash>("hash"),
                          json::field<&Partial::etag>("etag"), json::field<&Partial::complete>("complete"));

constexpr auto cache_entry = json::record<CacheEntry>(
    "struct CacheEntry", json::field<&CacheEntry::md5>("md5"), json::field<&CacheEntry::mtime>("mtime"),
    json::field<&CacheEntry::size>("size"));

// map_field reads "entries" as an object keyed by path, reading each value through cache_entry.
constexpr auto stat_cache =
    json::record<StatCache>("struct StatCache", json::map_field<&StatCache::entries, cache_entry>("entries"));

void write_patch_file(json::Writer& w, const PatchFile& f) {
  w.begin_object()
      .field("path", f.path)
      .field("url", f.url)
      .field("size", f.size)
      .field("hash", f.hash)
      .end_object();
}

}  // namespace

// A record takes about 110 to 160 bytes of a manifest.
json::Read<std::vector<PatchFile>> read_patch_manifest(std::string_view bytes) {
  // The third argument is a capacity guess: a 1 MiB manifest reserves 1048576 / 128 = 8192
  // records.
  return json::read_list<PatchFile>(bytes, patch_file, bytes.size() / 128);
}

json::Read<std::vector<ClientFile>> read_client_manifest(std::string_view bytes) {
  return json::read_list<ClientFile>(bytes, client_file, bytes.size() / 128);
}

json::Read<Partial> read_partial(std::string_view bytes) {
  return json::read_record<Partial>(bytes, partial);
}

json::Read<StatCache> read_stat_cache(std::string_view text) {
  // UTF-8 is checked before parsing, so a damaged cache file fails with this one text.
  if (!platform::is_valid_utf8(text))
    return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return json::read_record<StatCache>(text, stat_cache);
}

json::Read<std::vector<PatchFile>> read_patch_files(const nlohmann::json& files) {
  // No size hint here, because the input is already a parsed value and not bytes.
  return json::read_list<PatchFile>(files, patch_file);
}

std::string to_json(const PatchCheckResult& r) {
  json::Writer w;
  w.begin_object().key("outdated").begin_array();
  for (const PatchFile& f : r.outdated) write_patch_file(w, f);
  w.end_array().key("extras_moved").begin_array();
  for (const std::string& name : r.extras_moved) w.text(name);
  w.end_array().end_object();
  return w.take();
}

// Written by hand rather than with a Writer: the patch check sends one per manifest entry.
std::string to_json(const CheckProgress& p) {
  std::string out;
  out.reserve(p.file.size() + 64);
  out += R"({"file":)";
  json::append_quoted(out, p.file);
  // Twenty characters hold the largest uint64 value, so to_chars always fits. The same buffer
  // serves both numbers.
  char digits[20];
  out += R"(,"current":)";
  // to_chars returns the end of what it wrote, so exactly the digits are appended, with no
  // terminator.
  out.append(digits, std::to_chars(digits, std::end(digits), p.current).ptr);
  out += R"(,"total":)";
  out.append(digits, std::to_chars(digits, std::end(digits), p.total).ptr);
  out += '}';
  return out;
}

std::string to_json(const DownloadProgress& p) {
  json::Writer w;
  w.begin_object()
      .field("file", p.file)
      .field("file_index", p.file_index)
      .field("file_count", p.file_count)
      .field("bytes", p.bytes)
      .field("total_bytes", p.total_bytes)
      .field("speed_mbs", p.speed_mbs)
      .end_object();
  return w.take();
}

std::string to_json(const Partial& p) {
  json::Writer w;
  w.begin_object()
      .field("url", p.url)
      .field("size", p.size)
      .field("hash", p.hash)
      .field("etag", p.etag)
      .field("complete", p.complete)
      .end_object();
  return w.take();
}

std::string to_pretty_json(const StatCache& c) {
  json::Writer w(json::Writer::Style::pretty);
  w.reserve(c.entries.size() * 140 + 64);  // about what an entry takes, so the text is not copied as it grows
  w.begin_object().key("entries").begin_object();
  // Keys follow the unordered_map's iteration order, so two saves of equal caches may list entries
  // in different orders.
  for (const auto& [path, e] : c.entries) {
    w.key(path).begin_object().field("md5", e.md5).field("mtime", e.mtime).field("size", e.size).end_object();
  }
  w.end_object().end_object();
  return w.take();
}

}  // namespace marloch::download
