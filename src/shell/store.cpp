/*
 * Backs the page's key-value stores. load turns a plain file name in the data folder into a
 * numeric handle, and get and set work on that handle's in-memory JSON object. save writes the
 * whole object back through a temporary file. Loading the same file twice returns the first
 * handle. A file that could not be read is moved to a numbered name by the first save, before the
 * new contents replace it.
 */
#include "shell/store.hpp"

#include <fmt/format.h>

#include "json/document.hpp"
#include "platform/files.hpp"
#include "platform/utf8_path.hpp"

namespace marloch::shell {
namespace {

// A store holds a few settings; a file far longer than that is refused rather than read whole.
constexpr std::uint64_t max_store_length = 4 << 20;

// A store name is one plain file name: the page must not reach outside the data folder.
bool is_plain_file_name(const std::string& name) {
  // Refuses empty names, the two dot names, a separator of either kind and NUL, so settings.json
  // passes while ../x and a/b do not.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

// Moves what lies at `file` to the first free name "{file}.unreadable", "{file}.unreadable-2", ...;
// nothing there is nothing to keep.
std::expected<void, std::string> keep_aside(const std::filesystem::path& file) {
  // Bounds the search: once the thousandth name is also taken, the move fails with an error
  // instead of looping on.
  constexpr int max_kept = 1000;
  for (int n = 1;; ++n) {
    std::filesystem::path kept = file;
    kept += n == 1 ? ".unreadable" : fmt::format(".unreadable-{}", n);
    // The rename never replaces, so a file kept earlier survives. A taken name gives an
    // already-exists error, and the next number is tried.
    auto moved = platform::rename_no_replace(file, kept);
    if (moved) return {};
    const platform::OsError& error = moved.error();
    // The store file is gone, so there is nothing to keep and the save may go on.
    if (error.code() && platform::is_not_found_code(*error.code())) return {};
    if (!error.code() || !platform::is_already_exists_code(*error.code()) || n == max_kept) {
      return std::unexpected(fmt::format("cannot keep {} as {}: {}", platform::path_text(file),
                                         platform::path_text(kept), error.description()));
    }
  }
}

}  // namespace

std::expected<void, std::string> replace_file_contents(const std::filesystem::path& file,
                                                       std::string_view text) {
  auto written = platform::write_file_replacing(file, platform::path_text(file.filename()) + ".", text);
  if (written) return {};
  using Step = platform::FileWriteError::Step;
  const platform::FileWriteError& e = written.error();
  // At this step e.file is the written temporary file, removed at best effort. The message names
  // the target, the file the page knows.
  if (e.step == Step::replace) {
    (void)platform::remove_file(e.file);
    return std::unexpected(
        fmt::format("cannot replace {}: {}", platform::path_text(file), e.error.description()));
  }
  return std::unexpected(fmt::format("cannot {} {}: {}", e.step == Step::write_temporary ? "write" : "create",
                                     platform::path_text(e.file), e.error.description()));
}

bool StorePlugin::call(AppHandle& app, std::string_view op, const nlohmann::json& args, Responder& respond) {
  if (op == "load") {
    respond(load(app, args));
  } else if (op == "get" || op == "set" || op == "save") {
    respond(change(op, args));
  } else {
    return false;
  }
  return true;
}

Answer StorePlugin::change(std::string_view op, const nlohmann::json& args) {
  auto store = store_of(args);
  if (!store) return std::unexpected(store.error());
  Store& s = **store;
  if (op == "save") {
    // The flag is cleared only after the old file was moved away, so a failed move is tried again
    // on the next save.
    if (s.keep_aside) {
      if (auto kept = keep_aside(s.file); !kept) return std::unexpected(kept.error());
      s.keep_aside = false;
    }
    auto written = replace_file_contents(s.file, s.values.dump(2) + "\n");
    if (!written) return std::unexpected(written.error());
    return "null";
  }
  auto key = args.find("key");
  if (key == args.end() || !key->is_string())
    return std::unexpected(fmt::format("store.{} needs a text `key`", op));
  if (op == "get") {
    auto it = s.values.find(key->get<std::string>());
    // A missing key answers null, the same as a key set to null.
    return it == s.values.end() ? "null" : it->dump();
  }
  auto value = args.find("value");
  // A set without `value` stores null. Changes stay in memory until save.
  s.values[key->get<std::string>()] = value == args.end() ? nlohmann::json() : *value;
  return "null";
}

Answer StorePlugin::load(AppHandle& app, const nlohmann::json& args) {
  auto path = args.find("path");
  if (path == args.end() || !path->is_string()) return std::unexpected("store.load needs a text `path`");
  std::string name = path->get<std::string>();
  if (!is_plain_file_name(name)) {
    return std::unexpected(
        fmt::format("store name {} is not a plain file name", nlohmann::json(name).dump()));
  }
  // Stores are matched by full path, so loading settings.json again returns the existing handle,
  // unsaved changes included, rather than reading the file again.
  std::filesystem::path file = app.app_data_dir() / platform::path_from_utf8(name);
  for (auto& [handle, store] : stores_) {
    if (store.file == file) return std::to_string(handle);
  }
  Store store{file};
  // A read error (too long, a folder, unreadable) marks the store to keep the file aside. A
  // missing file reads as no text and leaves an empty store with nothing to keep.
  auto text = platform::read_file_if_exists(file, max_store_length);
  if (text && *text) {
    auto values = json::parse_document(**text);
    // JSON that is valid but not an object, such as [1,2], counts as unreadable just like broken
    // text.
    if (values && values->is_object()) {
      store.values = std::move(*values);
    } else {
      store.keep_aside = true;
    }
  } else if (!text) {
    store.keep_aside = true;
  }
  std::int64_t handle = next_handle_++;
  stores_.emplace(handle, std::move(store));
  return std::to_string(handle);
}

std::expected<StorePlugin::Store*, std::string> StorePlugin::store_of(const nlohmann::json& args) {
  auto rid = args.find("rid");
  // The handle must be a JSON integer, so "1" and 1.0 are refused.
  if (rid == args.end() || !rid->is_number_integer())
    return std::unexpected("the store call needs its `rid`");
  auto it = stores_.find(rid->get<std::int64_t>());
  if (it == stores_.end()) return std::unexpected("no store is loaded under this `rid`");
  // The pointer stays valid after later loads, because std::map does not move its elements when it
  // inserts.
  return &it->second;
}

}  // namespace marloch::shell
