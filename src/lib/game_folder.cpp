#include "lib/game_folder.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <set>
#include <string_view>

#include "json/writer.hpp"
#include "platform/file_error.hpp"
#include "platform/unicode.hpp"

namespace marloch::lib {
namespace {

constexpr std::array<std::string_view, 7> base_archives = {
    "common.mpq", "common-2.mpq", "expansion.mpq", "lichking.mpq", "patch.mpq", "patch-2.mpq", "patch-3.mpq"};

constexpr std::array<std::string_view, 11> locale_archives = {"backup-enus.mpq",
                                                              "base-enus.mpq",
                                                              "expansion-locale-enus.mpq",
                                                              "expansion-speech-enus.mpq",
                                                              "lichking-locale-enus.mpq",
                                                              "lichking-speech-enus.mpq",
                                                              "locale-enus.mpq",
                                                              "patch-enus.mpq",
                                                              "patch-enus-2.mpq",
                                                              "patch-enus-3.mpq",
                                                              "speech-enus.mpq"};

// The lower-cased names of the regular files (links followed) directly in the folder; empty when
// the folder cannot be listed.
std::set<std::string> list_file_names(const std::filesystem::path& folder) {
  struct CloseDir {
    void operator()(DIR* dir) const { closedir(dir); }
  };
  std::set<std::string> names;
  std::unique_ptr<DIR, CloseDir> dir(opendir(folder.c_str()));
  if (!dir) return names;
  while (const dirent* entry = readdir(dir.get())) {
    struct stat st {};
    if (stat((folder / entry->d_name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    names.insert(platform::to_lower_full(platform::path_text(entry->d_name)));
  }
  return names;
}

template <std::size_t N>
std::vector<std::string> missing(const std::array<std::string_view, N>& wanted,
                                 const std::set<std::string>& names) {
  std::vector<std::string> absent;
  for (std::string_view name : wanted) {
    if (!names.contains(std::string(name))) absent.emplace_back(name);
  }
  return absent;
}

void write_names(json::Writer& out, const std::vector<std::string>& names) {
  out.begin_array();
  for (const std::string& name : names) out.text(name);
  out.end_array();
}

}  // namespace

GameDirStatus detect_game_dir(const std::string& game_dir) {
  const std::filesystem::path game(game_dir);
  const std::filesystem::path data = game / "Data";
  GameDirStatus status;
  status.missing_base = missing(base_archives, list_file_names(data));
  status.missing_locale = missing(locale_archives, list_file_names(data / "enUS"));
  struct stat st {};
  status.has_marloch_lock = stat((game / "marloch.lock").c_str(), &st) == 0;
  status.has_wow_files = status.missing_base.empty();
  return status;
}

std::string game_dir_status_json(const GameDirStatus& status) {
  json::Writer out;
  out.begin_object();
  out.key("has_wow_files").boolean(status.has_wow_files);
  out.key("has_marloch_lock").boolean(status.has_marloch_lock);
  out.key("missing_base");
  write_names(out, status.missing_base);
  out.key("missing_locale");
  write_names(out, status.missing_locale);
  out.end_object();
  return out.take();
}

Outcome write_marloch_lock(const Settings& settings, const std::string& game_dir) {
  const std::filesystem::path marker = std::filesystem::path(game_dir) / "marloch.lock";
  auto failure = [&] {
    return std::unexpected(platform::file_error("Prepare game folder", marker, platform::OsError::last()));
  };
  int fd = open(marker.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return failure();
  std::string_view text = settings.marker_text;
  while (!text.empty()) {
    ssize_t written = write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      if (written == 0) errno = EIO;
      auto error = failure();
      close(fd);
      return error;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  if (close(fd) != 0) return failure();
  return write_config_wtf(settings, game_dir, {});
}

}  // namespace marloch::lib
