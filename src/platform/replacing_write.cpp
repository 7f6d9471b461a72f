// The replacing writer over the platform's file functions: the same on every system.
#include <atomic>

#include <fmt/format.h>

#include "platform/files.hpp"
#include "platform/own_executable.hpp"
#include "platform/utf8_path.hpp"

namespace marloch::platform {
namespace {

// Every call in the process shares this counter through fetch_add, so no two writers draw the same
// number; the process id in the name keeps names from different processes apart.
std::atomic<std::uint64_t> temporary_name_counter{0};
constexpr int max_temporary_names = 100;

}  // namespace

std::expected<void, FileWriteError> write_file_replacing(const std::filesystem::path& target,
                                                         std::string_view temporary_prefix,
                                                         std::string_view content) {
  using Step = FileWriteError::Step;
  auto failure = [](Step step, const std::filesystem::path& file, const OsError& error) {
    return std::unexpected(FileWriteError{step, file, error, std::nullopt});
  };
  // A bare file name lies in the current folder, which exists.
  const std::filesystem::path folder = target.parent_path();
  if (!folder.empty()) {
    if (auto made = create_folders(folder); !made) return failure(Step::create_folder, folder, made.error());
  }

  std::optional<WritableFile> file;
  std::filesystem::path temporary;
  // create_new fails when the name is taken. Only an already-exists error draws a fresh number and
  // tries again. Any other error, or an error without a code, fails at once. If the 100th attempt
  // also finds its name taken, the result is no_free_name.
  for (int attempt = 0; !file; ++attempt) {
    std::uint64_t number = temporary_name_counter.fetch_add(1);
    temporary =
        folder / path_from_utf8(fmt::format("{}{}-{}.tmp", temporary_prefix, own_process_id(), number));
    auto created = WritableFile::open(temporary, WritableFile::Open::create_new);
    if (created) {
      file = std::move(*created);
    } else if (!created.error().code() || !is_already_exists_code(*created.error().code())) {
      return failure(Step::create_temporary, temporary, created.error());
    } else if (attempt + 1 == max_temporary_names) {
      return failure(Step::no_free_name, temporary, created.error());
    }
  }
  // Each step runs only when the one before it succeeded, so saved holds the first failure.
  auto saved = file->take_permissions_of(target);
  if (saved) saved = file->write_all(content);
  if (saved) saved = file->sync();
  // A failed close can be the first report of a failed write.
  auto closed = file->close();
  // A write, sync or permission error is reported ahead of a close error. The temporary is removed
  // either way, and the result of that removal is ignored.
  if (!saved || !closed) {
    (void)remove_file(temporary);
    return failure(Step::write_temporary, temporary, saved ? closed.error() : saved.error());
  }
  // The temporary stays on disk when the replace fails. The error names it and carries the whole
  // ReplaceFailure.
  if (auto replaced = replace_file(temporary, target); !replaced) {
    // The OS error is copied out before replaced.error() is moved into the result.
    OsError error = replaced.error().error;
    return std::unexpected(
        FileWriteError{Step::replace, temporary, std::move(error), std::move(replaced.error())});
  }
  return {};
}

}  // namespace marloch::platform
