// The key-value store plugin: one JSON object per store file in the application data folder.
// A store is loaded whole, changed in memory, and written only by "save", which replaces the file
// through a temporary file in the same folder so a crash never leaves half a file behind. There
// is no automatic saving and there are no defaults. A file that cannot be loaded gives an empty
// store, and is kept beside the new one when that is saved.
#pragma once
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "shell/app.hpp"

namespace marloch::shell {

class StorePlugin final : public Plugin {
 public:
  std::string_view area() const override { return "store"; }
  InitResult init(AppHandle&, const AppContext&) override { return std::nullopt; }
  bool call(AppHandle& app, std::string_view op, const nlohmann::json& args, Responder& respond) override;

 private:
  struct Store {
    std::filesystem::path file;
    nlohmann::json values = nlohmann::json::object();
    // The file could not be loaded (no JSON object, too long, a folder, unreadable): the
    // store starts empty, and the first save keeps what lies there under a new name before it
    // writes, so that nothing of it is lost.
    bool keep_aside = false;
  };

  Answer load(AppHandle& app, const nlohmann::json& args);
  Answer change(std::string_view op, const nlohmann::json& args);  // get, set, save
  std::expected<Store*, std::string> store_of(const nlohmann::json& args);

  std::map<std::int64_t, Store> stores_;  // by the handle the page holds
  std::int64_t next_handle_ = 1;
};

// Writes `text` to `file` through a new temporary file beside it ("{name}.{pid}-{n}.tmp") that is
// flushed to disk and then moved over the target (platform::write_file_replacing). A failed move
// leaves no temporary file.
std::expected<void, std::string> replace_file_contents(const std::filesystem::path& file,
                                                       std::string_view text);

}  // namespace marloch::shell
