/*
 * Turns the helper's arguments into UpdaterOptions by scanning them left to right: a recognised
 * option takes the next argument and skips past it, and anything else moves on by one.
 */
#include "updater/command_line.hpp"

namespace marloch::updater {

UpdaterOptions parse_command_line(std::span<const std::string> args) {
  UpdaterOptions options;
  std::size_t i = 0;
  while (i < args.size()) {
    std::string* field = args[i] == "--exe"               ? &options.exe
                         : args[i] == "--current-version" ? &options.current_version
                         : args[i] == "--new-version"     ? &options.new_version
                                                          : nullptr;
    if (field && i + 1 < args.size()) {
      *field = args[i + 1];
      i += 2;
    } else {
      i += 1;
    }
  }
  return options;
}

}  // namespace marloch::updater
