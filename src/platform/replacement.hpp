// The steps of replace_file, as the system performs them. The decision replace_file makes (what it
// clears, what it reports, what it restores) is written once over these steps, so that it can be
// tested with the answers of a system that behaves otherwise: Windows refuses to replace a read-only
// file, Linux and wine do not.
#pragma once
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/file_error.hpp"

namespace marloch::platform {

class GameFileReplacement {
 public:
  virtual ~GameFileReplacement() = default;
  // Whether the target (links followed) is read-only and a plain file, which alone is made
  // writable; nothing when it does not exist. Keeps what restore_read_only needs.
  virtual std::expected<std::optional<bool>, OsError> inspect(const std::filesystem::path& target) = 0;
  virtual std::expected<void, OsError> clear_read_only(const std::filesystem::path& target) = 0;
  // Moves source onto target, replacing it.
  virtual std::expected<void, OsError> move(const std::filesystem::path& source,
                                            const std::filesystem::path& target) = 0;
  // Gives the target back the attributes inspect found.
  virtual std::expected<void, OsError> restore_read_only(const std::filesystem::path& target) = 0;
};

// replace_file over the given steps.
std::expected<void, ReplaceFailure> replace_file(GameFileReplacement& system,
                                                 const std::filesystem::path& source,
                                                 const std::filesystem::path& target);

// Whether a move refused with this code is reported as REPLACE_DENIED rather than by its class.
bool is_replace_denied_code(int code);

}  // namespace marloch::platform
