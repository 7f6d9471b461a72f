#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "platform/known_folders.hpp"
#include "platform/text.hpp"

namespace marloch::platform {
namespace {

std::filesystem::path home_dir() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

}  // namespace

std::filesystem::path app_data_dir(std::string_view identifier) {
  // XDG says a relative value is to be ignored.
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::filesystem::path base =
      config && config[0] == '/' ? std::filesystem::path(config) : home_dir() / ".config";
  return base / identifier;
}

std::filesystem::path local_app_data_dir() {
  // An empty value names no folder: taken as it is, it would be the current one.
  if (const char* local = std::getenv("LOCALAPPDATA"); local && *local && is_valid_utf8(local)) return local;
  std::error_code ec;
  std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
  return ec ? std::filesystem::path("/tmp") : temp;
}

}  // namespace marloch::platform
