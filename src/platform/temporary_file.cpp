// The temporary writer over the platform's file functions: the same on every system.
#include <atomic>

#include <fmt/format.h>

#include "platform/files.hpp"
#include "platform/own_executable.hpp"
#include "platform/utf8_path.hpp"

namespace marloch::platform {
namespace {

// This counter is separate from the replacing writer's because each sits in its own anonymous
// namespace; temporary_names_tried reads this one.
std::atomic<std::uint64_t> temporary_name_counter{0};
constexpr int max_temporary_names = 100;

}  // namespace

std::expected<std::filesystem::path, TemporaryWriteError> write_new_temporary(
    const std::filesystem::path& folder, std::string_view prefix, std::string_view content) {
  std::optional<WritableFile> file;
  std::filesystem::path temporary;
  // Only an already-exists error draws a new number, for at most max_temporary_names attempts; any
  // other open error fails at once.
  for (int attempt = 0; !file; ++attempt) {
    std::uint64_t number = temporary_name_counter.fetch_add(1);
    temporary = folder / path_from_utf8(fmt::format("{}{}-{}.tmp", prefix, own_process_id(), number));
    auto created = WritableFile::open(temporary, WritableFile::Open::create_new);
    if (created) {
      file = std::move(*created);
    } else if (!created.error().code() || !is_already_exists_code(*created.error().code())) {
      return std::unexpected(
          TemporaryWriteError{TemporaryWriteError::Step::create, temporary, created.error()});
    } else if (attempt + 1 == max_temporary_names) {
      return std::unexpected(
          TemporaryWriteError{TemporaryWriteError::Step::no_free_name, temporary, created.error()});
    }
  }
  auto saved = file->write_all(content);
  if (saved) saved = file->sync();
  // A failed close can be the first report of a failed write.
  auto closed = file->close();
  // On failure the temporary is removed, and a write or sync error is reported ahead of a close
  // error.
  if (!saved || !closed) {
    (void)remove_file(temporary);
    return std::unexpected(TemporaryWriteError{TemporaryWriteError::Step::write, temporary,
                                               saved ? closed.error() : saved.error()});
  }
  // After success the caller owns the file at this path; nothing here removes it.
  return temporary;
}

// Counts every number drawn, taken names included, across all threads and calls.
std::uint64_t temporary_names_tried() {
  return temporary_name_counter.load();
}

}  // namespace marloch::platform
