#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/known_folders.hpp"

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
  std::filesystem::path base = config && config[0] == '/' ? std::filesystem::path(config) : home_dir() / ".config";
  return base / identifier;
}

}  // namespace marloch::platform
