#include "download/records.hpp"

#include <charconv>
#include <iterator>

#include <nlohmann/json.hpp>

#include "json/writer.hpp"
#include "platform/text.hpp"

namespace marloch::download {
namespace {

using json::Read;
using json::Value;

Read<PatchFile> patch_file(Value& v) {
  MARLOCH_TRY(f, json::record_fields(v, "struct PatchFile",
                                     {{"path", true}, {"url", true}, {"size", true}, {"hash", false}}));
  MARLOCH_TRY(path, json::take_text(*(*f)[0]));
  MARLOCH_TRY(url, json::take_text(*(*f)[1]));
  MARLOCH_TRY(size, json::read_u64(*(*f)[2]));
  MARLOCH_TRY(hash, json::take_optional_text(*(*f)[3]));
  return PatchFile{std::move(*path), std::move(*url), *size, std::move(*hash)};
}

Read<ClientFile> client_file(Value& v) {
  MARLOCH_TRY(f,
              json::record_fields(v, "struct ClientFile", {{"path", true}, {"url", true}, {"size", true}}));
  MARLOCH_TRY(path, json::take_text(*(*f)[0]));
  MARLOCH_TRY(url, json::take_text(*(*f)[1]));
  MARLOCH_TRY(size, json::read_u64(*(*f)[2]));
  return ClientFile{std::move(*path), std::move(*url), *size};
}

Read<Partial> partial(Value& v) {
  MARLOCH_TRY(f, json::record_fields(
                     v, "struct Partial",
                     {{"url", true}, {"size", true}, {"hash", false}, {"etag", false}, {"complete", true}}));
  MARLOCH_TRY(url, json::take_text(*(*f)[0]));
  MARLOCH_TRY(size, json::read_u64(*(*f)[1]));
  MARLOCH_TRY(hash, json::take_optional_text(*(*f)[2]));
  MARLOCH_TRY(etag, json::take_optional_text(*(*f)[3]));
  MARLOCH_TRY(complete, json::read_bool(*(*f)[4]));
  return Partial{std::move(*url), *size, std::move(*hash), std::move(*etag), *complete};
}

Read<CacheEntry> cache_entry(Value& v) {
  MARLOCH_TRY(f,
              json::record_fields(v, "struct CacheEntry", {{"md5", true}, {"mtime", true}, {"size", true}}));
  MARLOCH_TRY(md5, json::take_text(*(*f)[0]));
  MARLOCH_TRY(mtime, json::read_u64(*(*f)[1]));
  MARLOCH_TRY(size, json::read_u64(*(*f)[2]));
  return CacheEntry{std::move(*md5), *mtime, *size};
}

Read<StatCache> stat_cache(Value& v) {
  MARLOCH_TRY(f, json::record_fields(v, "struct StatCache", {{"entries", true}}));
  Value& entries = *(*f)[0];
  if (entries.kind != Value::Kind::object) return std::unexpected(json::invalid_type(entries, "a map"));
  StatCache cache;
  for (json::Member& m : entries.members) {
    MARLOCH_TRY(entry, cache_entry(m.value));
    cache.entries.insert_or_assign(std::move(m.key),
                                   std::move(*entry));  // a repeated key keeps its last value
  }
  return cache;
}

template <class F>
auto parse_then(std::string_view text, F read) -> decltype(read(std::declval<Value&>())) {
  auto doc = json::parse_strict(text);
  if (!doc) return std::unexpected(std::move(doc.error()));
  return read(*doc);
}

void write_patch_file(json::Writer& w, const PatchFile& f) {
  w.begin_object()
      .field("path", f.path)
      .field("url", f.url)
      .field("size", f.size)
      .field("hash", f.hash)
      .end_object();
}

// A manifest's records are read as the parser hands them over, one at a time.
template <class F>
auto read_manifest(std::string_view bytes, F read_record)
    -> Read<std::vector<typename decltype(read_record(std::declval<Value&>()))::value_type>> {
  std::vector<typename decltype(read_record(std::declval<Value&>()))::value_type> records;
  records.reserve(bytes.size() / 128);  // a record takes about 110 to 160 bytes of the document
  const json::Elements items{.key = {}, .take = [&](std::string, Value&& item) -> std::optional<std::string> {
                               auto record = read_record(item);
                               if (!record) return std::move(record.error());
                               records.push_back(std::move(*record));
                               return std::nullopt;
                             }};
  auto doc = json::parse_strict(bytes, &items);
  if (!doc) return std::unexpected(std::move(doc.error()));
  if (doc->kind != Value::Kind::array) return std::unexpected(json::invalid_type(*doc, "a sequence"));
  return records;
}

}  // namespace

Read<std::vector<PatchFile>> read_patch_manifest(std::string_view bytes) {
  return read_manifest(bytes, patch_file);
}

Read<std::vector<ClientFile>> read_client_manifest(std::string_view bytes) {
  return read_manifest(bytes, client_file);
}

Read<Partial> read_partial(std::string_view bytes) {
  return parse_then(bytes, partial);
}

Read<StatCache> read_stat_cache(std::string_view text) {
  if (!platform::is_valid_utf8(text))
    return std::unexpected(std::string("stream did not contain valid UTF-8"));
  // The entries of the object form are read as the parser hands them over, one at a time.
  StatCache handed_over;
  handed_over.entries.reserve(text.size() / 128);  // an entry takes about 130 bytes of the file
  const json::Elements entries{.key = "entries",
                               .take = [&](std::string key, Value&& value) -> std::optional<std::string> {
                                 auto entry = cache_entry(value);
                                 if (!entry) return std::move(entry.error());
                                 // a repeated key keeps its last value
                                 handed_over.entries.insert_or_assign(std::move(key), std::move(*entry));
                                 return std::nullopt;
                               }};
  auto doc = json::parse_strict(text, &entries);
  if (!doc) return std::unexpected(std::move(doc.error()));
  Read<StatCache> cache = stat_cache(*doc);  // the record around them, or the whole array form
  // Only one form holds entries: a second "entries" key is a duplicate field, which fails above.
  if (cache && !handed_over.entries.empty()) cache->entries = std::move(handed_over.entries);
  return cache;
}

Read<std::vector<PatchFile>> read_patch_files(const nlohmann::json& files) {
  Value list = json::from_dom(files);
  return json::read_list(list, patch_file);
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
  char digits[20];
  out += R"(,"current":)";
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
  for (const auto& [path, e] : c.entries) {
    w.key(path).begin_object().field("md5", e.md5).field("mtime", e.mtime).field("size", e.size).end_object();
  }
  w.end_object().end_object();
  return w.take();
}

}  // namespace marloch::download
