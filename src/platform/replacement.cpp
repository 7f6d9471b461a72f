#include "platform/replacement.hpp"

#include <fmt/format.h>

namespace marloch::platform {

std::expected<void, std::string> replace_game_file(GameFileReplacement& system,
                                                   const std::filesystem::path& source,
                                                   const std::filesystem::path& target) {
  auto inspected = system.inspect(target);
  if (!inspected)
    return std::unexpected(file_error("Inspect game file before replacement", target, inspected.error()));
  const bool read_only = inspected->value_or(false);
  if (read_only) {
    if (auto cleared = system.clear_read_only(target); !cleared) {
      return std::unexpected(file_error("Clear read-only attribute on game file", target, cleared.error()));
    }
  }

  // After a successful move the target is the source's file, with the source's attributes.
  auto moved = system.move(source, target);
  if (moved) return {};

  const OsError& error = moved.error();
  std::string text = error.code() && is_replace_denied_code(*error.code())
                         ? fmt::format("[REPLACE_DENIED] Replace game file\nFile: {}\nWindows error: {}",
                                       path_text(target), error.description())
                         : file_error("Replace game file", target, error);
  text += fmt::format("\nDownloaded file retained: {}\nDestination was read-only: {}", path_text(source),
                      read_only);
  if (read_only) {
    if (auto restored = system.restore_read_only(target); !restored) {
      text +=
          fmt::format("\nCould not restore original read-only attribute: {}", restored.error().description());
    }
  }
  return std::unexpected(text);
}

}  // namespace marloch::platform
