#include "shell/store.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "json/value.hpp"

namespace marloch::shell {
namespace {

std::string os_error(int err) {
  return fmt::format("{} (os error {})", std::strerror(err), err);
}

// A store name is one plain file name: the page must not reach outside the data folder.
bool is_plain_file_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

}  // namespace

std::expected<void, std::string> replace_file_contents(const std::filesystem::path& file,
                                                       std::string_view text) {
  static std::atomic<unsigned> counter{0};
  std::error_code ec;
  std::filesystem::create_directories(file.parent_path(), ec);
  if (ec)
    return std::unexpected(fmt::format("cannot create {}: {}", file.parent_path().string(), ec.message()));
  std::filesystem::path temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = file;
    temp += fmt::format(".{}-{}.tmp", getpid(), counter.fetch_add(1));
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return std::unexpected(fmt::format("cannot create {}: {}", temp.string(), os_error(errno)));
  auto fail = [&](std::string_view step) {
    int err = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    return std::unexpected(fmt::format("cannot {} {}: {}", step, temp.string(), os_error(err)));
  };
  for (std::size_t done = 0; done < text.size();) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail("write");
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) return fail("flush");
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return std::unexpected(fmt::format("cannot write {}: {}", temp.string(), os_error(err)));
  }
  if (::rename(temp.c_str(), file.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return std::unexpected(fmt::format("cannot replace {}: {}", file.string(), os_error(err)));
  }
  return {};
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
    auto written = replace_file_contents(s.file, s.values.dump(2) + "\n");
    if (!written) return std::unexpected(written.error());
    return "null";
  }
  auto key = args.find("key");
  if (key == args.end() || !key->is_string())
    return std::unexpected(fmt::format("store.{} needs a text `key`", op));
  if (op == "get") {
    auto it = s.values.find(key->get<std::string>());
    return it == s.values.end() ? "null" : it->dump();
  }
  auto value = args.find("value");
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
  std::filesystem::path file = app.app_data_dir() / name;
  for (auto& [handle, store] : stores_) {
    if (store.file == file) return std::to_string(handle);
  }
  Store store{file};
  std::ifstream in(file, std::ios::binary);
  if (in) {
    std::ostringstream text;
    text << in.rdbuf();
    auto values = json::parse_document(text.str());
    if (!values || !values->is_object()) {
      return std::unexpected(fmt::format("store file {} does not hold a JSON object", file.string()));
    }
    store.values = std::move(*values);
  } else if (std::error_code ec;
             std::filesystem::exists(file, ec) || (ec && ec != std::errc::no_such_file_or_directory)) {
    return std::unexpected(fmt::format("cannot read store file {}", file.string()));
  }
  std::int64_t handle = next_handle_++;
  stores_.emplace(handle, std::move(store));
  return std::to_string(handle);
}

std::expected<StorePlugin::Store*, std::string> StorePlugin::store_of(const nlohmann::json& args) {
  auto rid = args.find("rid");
  if (rid == args.end() || !rid->is_number_integer())
    return std::unexpected("the store call needs its `rid`");
  auto it = stores_.find(rid->get<std::int64_t>());
  if (it == stores_.end()) return std::unexpected("no store is loaded under this `rid`");
  return &it->second;
}

}  // namespace marloch::shell
