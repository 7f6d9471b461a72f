/*
 * Replaces a game file by moving a downloaded file onto it and describes any failure as text.
 * replace_file runs the steps of a GameFileReplacement in a fixed order: inspect, clear the
 * read-only attribute when it is set, move, and restore the attribute only when the move then
 * fails. Its ReplaceFailure records which step failed, the OS error, whether the target was
 * read-only and any restore error. replace_game_file_text turns that record into the message.
 * replace_game_file calls the two-argument replace_file overload and passes its failure through
 * that text.
 */
#include "platform/replacement.hpp"

#include <fmt/format.h>

namespace marloch::platform {

std::expected<void, ReplaceFailure> replace_file(GameFileReplacement& system,
                                                 const std::filesystem::path& source,
                                                 const std::filesystem::path& target) {
  auto inspected = system.inspect(target);
  if (!inspected)
    return std::unexpected(
        ReplaceFailure{ReplaceFailure::Step::inspect, inspected.error(), false, std::nullopt});
  // A target that does not exist counts as not read-only, so nothing is cleared and nothing is
  // restored for it.
  const bool read_only = inspected->value_or(false);
  if (read_only) {
    // Nothing has changed yet when clearing fails, so no restore is tried; read_only is reported
    // as true because inspect found the attribute set.
    if (auto cleared = system.clear_read_only(target); !cleared)
      return std::unexpected(
          ReplaceFailure{ReplaceFailure::Step::clear_read_only, cleared.error(), true, std::nullopt});
  }

  // After a successful move the target is the source's file, with the source's attributes.
  auto moved = system.move(source, target);
  // Success leaves nothing to restore, because the moved file carries the source's attributes.
  if (moved) return {};
  ReplaceFailure failure{ReplaceFailure::Step::move, moved.error(), read_only, std::nullopt};
  // A failed restore is kept in not_restored next to the move error, so the move error is still
  // the one reported.
  if (read_only) {
    if (auto restored = system.restore_read_only(target); !restored) failure.not_restored = restored.error();
  }
  return std::unexpected(std::move(failure));
}

std::string replace_game_file_text(const std::filesystem::path& source, const std::filesystem::path& target,
                                   const ReplaceFailure& failure) {
  const OsError& error = failure.error;
  if (failure.step == ReplaceFailure::Step::inspect)
    return file_error("Inspect game file before replacement", target, error);
  if (failure.step == ReplaceFailure::Step::clear_read_only)
    return file_error("Clear read-only attribute on game file", target, error);
  // Only a failed move reaches this point. A code that is_replace_denied_code accepts is tagged
  // REPLACE_DENIED and shown with the Windows description; any other code is formatted by
  // file_error.
  std::string text = error.code() && is_replace_denied_code(*error.code())
                         ? fmt::format("[REPLACE_DENIED] Replace game file\nFile: {}\nWindows error: {}",
                                       path_text(target), error.description())
                         : file_error("Replace game file", target, error);
  // Every move failure also names the kept download, so the file can still be found after a failed
  // replace.
  text += fmt::format("\nDownloaded file retained: {}\nDestination was read-only: {}", path_text(source),
                      failure.read_only);
  if (failure.not_restored) {
    text += fmt::format("\nCould not restore original read-only attribute: {}",
                        failure.not_restored->description());
  }
  return text;
}

std::expected<void, std::string> replace_game_file(const std::filesystem::path& source,
                                                   const std::filesystem::path& target) {
  auto replaced = replace_file(source, target);
  if (!replaced) return std::unexpected(replace_game_file_text(source, target, replaced.error()));
  return {};
}

}  // namespace marloch::platform
