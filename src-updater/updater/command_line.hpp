#pragma once
#include <span>
#include <string>

namespace marloch::updater {

// What the launcher tells the helper; a field stays empty when its option is not given.
struct UpdaterOptions {
  std::string exe{};
  std::string current_version{};
  std::string new_version{};
  bool operator==(const UpdaterOptions&) const = default;
};

// Reads the arguments after the program's own name. Each option takes the next argument as it is,
// even one that starts with "--"; a repeated option replaces the earlier value; an option with
// nothing after it and every other argument are skipped.
UpdaterOptions parse_command_line(std::span<const std::string> args);

}  // namespace marloch::updater
