#include "platform/own_executable.hpp"

#include <unistd.h>

#include <string>

namespace marloch::platform {

std::expected<std::filesystem::path, OsError> own_executable_path() {
  std::string buffer(256, '\0');
  for (;;) {
    ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return std::unexpected(OsError::last());
    // readlink cuts a long target short without saying so; a full buffer may be such a cut.
    if (static_cast<std::size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(n));
      return std::filesystem::path(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::vector<std::string> own_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

std::uint64_t own_process_id() {
  return static_cast<std::uint64_t>(getpid());
}

}  // namespace marloch::platform
