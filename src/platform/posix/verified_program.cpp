// The program is held as a sealed copy in memory: read once from the file opened at the path, then
// made unchangeable, checked, and started from that copy through /proc/self/fd. Whatever happens at
// the path after the open, or to the file itself (rewritten in place by anyone who may write it),
// the program that runs is the one whose signature was checked.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <span>
#include <utility>

#include <fmt/format.h>

#include "platform/code_signature.hpp"
#include "platform/file_error.hpp"
#include "platform/files.hpp"
#include "platform/openssl/authenticode.hpp"
#include "platform/posix/spawn.hpp"
#include "platform/signature_layout.hpp"

#ifndef MFD_EXEC
#define MFD_EXEC 0x0010U  // Linux 6.3: the copy may be executed
#endif

namespace marloch::platform {
namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

std::string os_text(const std::filesystem::path& program, std::string_view step, const OsError& error) {
  return fmt::format("{} {}: {}", step, path_text(program), error.description());
}

std::expected<void, OsError> write_all(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::unexpected(n < 0 ? OsError::last() : OsError::from_errno(EIO));
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

// A copy in memory of all that `source` reads, sealed so that nobody can change it any more, not
// even through /proc. The answer is a read-only descriptor: a program that some descriptor may
// still write to cannot be started (ETXTBSY).
std::expected<Descriptor, std::string> sealed_copy(int source, const std::filesystem::path& program) {
  const std::string name = program.filename().string();
  int fd = ::memfd_create(name.c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING | MFD_EXEC);
  // Kernels before 6.3 know no MFD_EXEC, and memfd_noexec may refuse it. Wine only reads a Windows
  // program, so a copy that cannot be executed itself still serves.
  if (fd < 0) fd = ::memfd_create(name.c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return std::unexpected(os_text(program, "cannot copy", OsError::last()));
  Descriptor copy(fd);

  std::uint64_t length = 0;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(source, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(os_text(program, "cannot read", OsError::last()));
    if (n == 0) break;
    length += static_cast<std::uint64_t>(n);
    if (length > max_program_length)
      return std::unexpected(fmt::format("{} is larger than any program it could be", path_text(program)));
    if (auto written = write_all(copy.get(), buffer, static_cast<std::size_t>(n)); !written)
      return std::unexpected(os_text(program, "cannot copy", written.error()));
  }
  if (::fcntl(copy.get(), F_ADD_SEALS, F_SEAL_SEAL | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE) != 0)
    return std::unexpected(os_text(program, "cannot seal the copy of", OsError::last()));
  Descriptor read_only(::open(fmt::format("/proc/self/fd/{}", copy.get()).c_str(), O_RDONLY | O_CLOEXEC));
  if (read_only.get() < 0)
    return std::unexpected(os_text(program, "cannot reopen the copy of", OsError::last()));
  return read_only;
}

std::expected<void, std::string> check_signature_of(int fd, const std::filesystem::path& program,
                                                    std::string_view publisher_sha256) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return std::unexpected(os_text(program, "cannot read", OsError::last()));
  const auto length = static_cast<std::size_t>(st.st_size);
  if (length == 0) return check_publisher_signature_of({}, publisher_sha256);
  void* mapped = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0);
  if (mapped == MAP_FAILED) return std::unexpected(os_text(program, "cannot read", OsError::last()));
  auto checked = check_publisher_signature_of(std::span(static_cast<const unsigned char*>(mapped), length),
                                              publisher_sha256);
  ::munmap(mapped, length);
  return checked;
}

}  // namespace

struct VerifiedProgram::Held {
  std::filesystem::path path;  // the name the program is given
  Descriptor copy;
};

VerifiedProgram::VerifiedProgram(std::unique_ptr<Held> held) : held_(std::move(held)) {}
VerifiedProgram::VerifiedProgram(VerifiedProgram&&) noexcept = default;
VerifiedProgram& VerifiedProgram::operator=(VerifiedProgram&&) noexcept = default;
VerifiedProgram::~VerifiedProgram() = default;

std::expected<VerifiedProgram, std::string> VerifiedProgram::open(const std::filesystem::path& program,
                                                                  std::string_view publisher_sha256) {
  auto name = system_path(program);
  if (!name) return std::unexpected(os_text(program, "cannot read", name.error()));
  // A folder that another user can change is not trusted with a program, whatever its signature.
  if (auto own = check_private_folder(program.has_parent_path() ? program.parent_path() : "."); !own)
    return std::unexpected(own.error().description());
  // Not through a link, and without waiting on a named pipe.
  Descriptor file(::open(*name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0) return std::unexpected(os_text(program, "cannot open", OsError::last()));
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) return std::unexpected(os_text(program, "cannot read", OsError::last()));
  if (!S_ISREG(st.st_mode))
    return std::unexpected(fmt::format("{} is not a regular file", path_text(program)));

  auto copy = sealed_copy(file.get(), program);
  if (!copy) return std::unexpected(copy.error());
  if (auto checked = check_signature_of(copy->get(), program, publisher_sha256); !checked)
    return std::unexpected(checked.error());
  return VerifiedProgram(std::make_unique<Held>(Held{program, std::move(*copy)}));
}

std::expected<void, std::string> VerifiedProgram::start_hidden(
    const std::vector<std::string>& arguments) const {
  const int fd = held_->copy.get();
  std::vector<std::string> argv{held_->path.string()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  // Started from the copy itself; wine, given the same name, reads the descriptor the child keeps.
  return posix::spawn_detached(fmt::format("/proc/self/fd/{}", fd), std::move(argv),
                               posix::begins_like_windows_program(fd), std::nullopt, fd);
}

}  // namespace marloch::platform
