#include "lib/game_settings.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <memory>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "platform/file_error.hpp"
#include "platform/text.hpp"
#include "platform/unicode.hpp"

namespace marloch::lib {
namespace {

using platform::file_error;
using platform::OsError;

std::atomic<std::uint64_t> temporary_name_counter{0};

constexpr int max_temporary_names = 100;

// Locale folders under Data that the client reads a realmlist.wtf from.
constexpr std::array<std::string_view, 12> locale_codes = {"enus", "engb", "dede", "frfr", "eses", "esmx",
                                                           "ruru", "kokr", "zhcn", "zhtw", "encn", "entw"};

// Settings for a client that has never run, so that it skips its first-start screens.
constexpr std::array<std::pair<std::string_view, std::string_view>, 8> first_start_defaults = {{
    {"locale", "enUS"},
    {"readTOS", "1"},
    {"readEULA", "1"},
    {"readTerminationWithoutNotice", "1"},
    {"Sound_EnableAllSound", "0"},
    {"gxFixLag", "0"},
    {"hwDetect", "0"},
    {"movie", "0"},
}};

char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string ascii_lower(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return ascii_lower(c); });
  return lower;
}

bool equals_ascii_case_folded(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

// Lines as the client writes them: "\n" ends a line, a "\r" before it belongs to the ending, and a
// last piece without "\n" counts only when it is not empty.
std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    if (end == std::string_view::npos) {
      lines.emplace_back(text);
      break;
    }
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string set_line(std::string_view key, std::string_view value) {
  return fmt::format("SET {} \"{}\"", key, value);
}

std::string realmlist_content(const Settings& settings) {
  return fmt::format("set realmlist {}\r\n", settings.logon_server);
}

std::string config_content(const Settings& settings, std::optional<std::string_view> existing,
                           const DisplayChoices& display) {
  std::vector<std::pair<std::string_view, std::string>> pairs = {{"realmList", settings.logon_server},
                                                                 {"realmName", settings.realm_name},
                                                                 {"portal", settings.logon_server}};
  if (display.resolution) pairs.emplace_back("gxResolution", *display.resolution);
  if (display.window) pairs.emplace_back("gxWindow", *display.window ? "1" : "0");
  if (display.refresh) pairs.emplace_back("gxRefresh", std::to_string(*display.refresh));
  if (!existing) {
    for (auto [key, value] : first_start_defaults) pairs.emplace_back(key, value);
    if (!display.window) pairs.emplace_back("gxWindow", "1");
  }

  std::vector<std::string> lines = split_lines(existing.value_or(""));
  for (const auto& [key, value] : pairs) {
    std::erase_if(lines, [&](const std::string& line) { return line_sets_key(line, key); });
    lines.push_back(set_line(key, value));
  }
  std::string content;
  for (const std::string& line : lines) content += line + "\r\n";
  return content;
}

// Closes a descriptor when it goes out of scope, unless released.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
  int release() { return std::exchange(fd, -1); }
};

// Writes everything; a write that is interrupted is repeated.
std::optional<OsError> write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    ssize_t written = write(fd, content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return OsError::last();
    }
    if (written == 0)
      return OsError::without_code(platform::ErrorKind::other, "failed to write whole buffer");
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  return std::nullopt;
}

std::optional<OsError> save(int fd, std::string_view content) {
  if (auto error = write_all(fd, content)) return error;
  if (fsync(fd) != 0) return OsError::last();
  return std::nullopt;
}

// The locale folders under Data, in listing order; none when Data does not exist.
std::expected<std::vector<std::filesystem::path>, std::string> locale_folders(
    const std::filesystem::path& data) {
  struct CloseDir {
    void operator()(DIR* dir) const { closedir(dir); }
  };
  std::unique_ptr<DIR, CloseDir> dir(opendir(data.c_str()));
  if (!dir) {
    OsError error = OsError::last();
    if (platform::is_not_found_code(*error.code())) return std::vector<std::filesystem::path>{};
    return std::unexpected(file_error("Read game locale folders", data, error));
  }
  std::vector<std::filesystem::path> folders;
  while (true) {
    errno = 0;
    const dirent* entry = readdir(dir.get());
    if (!entry) {
      if (errno != 0) return std::unexpected(file_error("Inspect game locale folder", data, OsError::last()));
      return folders;
    }
    std::string name = ascii_lower(platform::path_text(entry->d_name));
    if (std::find(locale_codes.begin(), locale_codes.end(), name) == locale_codes.end()) continue;
    std::filesystem::path folder = data / entry->d_name;
    struct stat st {};
    if (stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) folders.push_back(folder);
  }
}

}  // namespace

std::uint64_t temporary_names_tried() {
  return temporary_name_counter.load();
}

bool line_sets_key(std::string_view line, std::string_view key) {
  constexpr std::string_view bom = "\xEF\xBB\xBF";
  while (line.starts_with(bom)) line.remove_prefix(bom.size());
  std::vector<std::string_view> words = platform::split_on_white_space(line);
  return words.size() >= 2 && equals_ascii_case_folded(words[0], "set") &&
         equals_ascii_case_folded(words[1], key);
}

std::expected<std::optional<std::string>, std::string> read_settings_text(const std::filesystem::path& path) {
  auto failure = [&](const OsError& error) {
    return std::unexpected(file_error("Read game connection settings", path, error));
  };
  Descriptor file{open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) {
    OsError error = OsError::last();
    if (platform::is_not_found_code(*error.code())) return std::optional<std::string>();
    return failure(error);
  }
  std::string text;
  char buffer[16384];
  while (true) {
    ssize_t n = read(file.fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failure(OsError::last());
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  if (!platform::is_valid_utf8(text)) {
    return failure(
        OsError::without_code(platform::ErrorKind::invalid_data, "stream did not contain valid UTF-8"));
  }
  return text;
}

Outcome write_file_atomic(const std::filesystem::path& target, std::string_view content) {
  auto existing = read_settings_text(target);
  if (!existing) return std::unexpected(existing.error());
  if (*existing && **existing == content) return {};

  if (!target.has_relative_path()) return std::unexpected("[FILE_IO] Configuration has no parent directory");
  // A bare file name lies in the current folder, which exists.
  std::filesystem::path folder = target.parent_path();
  if (!folder.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
      return std::unexpected(
          file_error("Create game settings folder", folder, OsError::from_errno(ec.value())));
  }

  Descriptor file;
  std::filesystem::path temporary;
  for (int attempt = 0; file.fd < 0; ++attempt) {
    if (attempt == max_temporary_names) {
      return std::unexpected("[FILE_IO] Could not create a unique game settings file");
    }
    std::uint64_t number = temporary_name_counter.fetch_add(1);
    temporary = folder / fmt::format(".marloch-config-{}-{}.tmp", getpid(), number);
    file.fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (file.fd < 0 && errno != EEXIST) {
      return std::unexpected(file_error("Create temporary game settings", temporary, OsError::last()));
    }
  }

  std::optional<OsError> failed = save(file.fd, content);
  // A failed close can be the first report of a failed write.
  if (close(file.release()) != 0 && !failed) failed = OsError::last();
  if (failed) {
    unlink(temporary.c_str());
    return std::unexpected(file_error("Save game connection settings", target, *failed));
  }
  return platform::replace_game_file(temporary, target);
}

Outcome write_config_wtf(const Settings& settings, const std::string& game_dir,
                         const DisplayChoices& display) {
  const std::filesystem::path game(game_dir);
  const std::filesystem::path config = game / "WTF" / "Config.wtf";
  auto existing = read_settings_text(config);
  if (!existing) return std::unexpected(existing.error());
  if (auto written = write_file_atomic(config, config_content(settings, *existing, display)); !written) {
    return written;
  }

  const std::string realmlist = realmlist_content(settings);
  if (auto written = write_file_atomic(game / "realmlist.wtf", realmlist); !written) return written;

  const std::filesystem::path data = game / "Data";
  auto folders = locale_folders(data);
  if (!folders) return std::unexpected(folders.error());
  if (folders->empty()) folders->push_back(data / "enUS");
  for (const std::filesystem::path& folder : *folders) {
    if (auto written = write_file_atomic(folder / "realmlist.wtf", realmlist); !written) return written;
  }
  return {};
}

}  // namespace marloch::lib
