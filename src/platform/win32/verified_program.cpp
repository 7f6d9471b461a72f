#include <windows.h>

#include <shellapi.h>

#include <algorithm>
#include <cstdint>
#include <span>

#include <fmt/format.h>

#include "platform/code_signature.hpp"
#include "platform/file_error.hpp"
#include "platform/files.hpp"
#include "platform/signature_layout.hpp"
#include "platform/win32/signature.hpp"
#include "platform/win32/wide.hpp"
#include "platform/windows_command_line.hpp"

namespace marloch::platform {
namespace {

// WinVerifyTrust takes what follows the signature in the certificate table as it comes (Windows'
// padding check is off unless the machine turns it on), so the table is judged here as on every
// system, from the held file's bytes.
std::expected<void, std::string> check_certificate_table(HANDLE file, const std::filesystem::path& program) {
  const auto cannot_read = [&] {
    return std::unexpected(
        fmt::format("cannot read {}: {}", path_text(program), OsError::last().description()));
  };
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size)) return cannot_read();
  if (static_cast<std::uint64_t>(size.QuadPart) > max_program_length)
    return std::unexpected(fmt::format("{} is larger than any program it could be", path_text(program)));
  // An empty file has nothing to map, and no header either.
  if (size.QuadPart == 0) return std::unexpected(read_signature_layout({}).error());
  HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (!mapping) return cannot_read();
  const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
  if (!view) {
    auto failed = cannot_read();
    CloseHandle(mapping);
    return failed;
  }
  auto layout = read_signature_layout(
      std::span(static_cast<const unsigned char*>(view), static_cast<std::size_t>(size.QuadPart)));
  UnmapViewOfFile(view);
  CloseHandle(mapping);
  if (!layout) return std::unexpected(layout.error());
  return {};
}

}  // namespace

// The checked file, open without write or delete sharing: while it is held nobody can change,
// replace, rename or delete it, and the program started is the one whose signature was checked.
struct VerifiedProgram::Held {
  std::filesystem::path path;
  HANDLE file = INVALID_HANDLE_VALUE;
  ~Held() {
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  }
};

VerifiedProgram::VerifiedProgram(std::unique_ptr<Held> held) : held_(std::move(held)) {}
VerifiedProgram::VerifiedProgram(VerifiedProgram&&) noexcept = default;
VerifiedProgram& VerifiedProgram::operator=(VerifiedProgram&&) noexcept = default;
VerifiedProgram::~VerifiedProgram() = default;

std::expected<VerifiedProgram, std::string> VerifiedProgram::open(const std::filesystem::path& program,
                                                                  std::string_view publisher_sha256) {
  auto name = system_path(program);
  if (!name)
    return std::unexpected(fmt::format("cannot read {}: {}", path_text(program), name.error().description()));
  if (auto own = check_private_folder(program.has_parent_path() ? program.parent_path() : "."); !own)
    return std::unexpected(own.error().description());
  auto held = std::make_unique<Held>();
  held->path = program;
  // A link is opened as itself, so that it is refused below instead of followed.
  held->file = CreateFileW(*name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (held->file == INVALID_HANDLE_VALUE)
    return std::unexpected(
        fmt::format("cannot open {}: {}", path_text(program), OsError::last().description()));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(held->file, &info))
    return std::unexpected(
        fmt::format("cannot read {}: {}", path_text(program), OsError::last().description()));
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
    return std::unexpected(fmt::format("{} is a link", path_text(program)));
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || GetFileType(held->file) != FILE_TYPE_DISK)
    return std::unexpected(fmt::format("{} is not a regular file", path_text(program)));
  if (auto table = check_certificate_table(held->file, program); !table)
    return std::unexpected(table.error());
  if (auto checked =
          win32::judge_publisher_signature(win32::verify_trust(program, held->file), publisher_sha256);
      !checked)
    return std::unexpected(checked.error());
  return VerifiedProgram(std::move(held));
}

std::expected<void, std::string> VerifiedProgram::start_hidden(
    const std::vector<std::string>& arguments) const {
  // The parameters end at a NUL: an argument holding one would be cut short.
  if (std::ranges::any_of(arguments, [](const std::string& a) { return a.find('\0') != std::string::npos; }))
    return std::unexpected(OsError::from_errno(ERROR_INVALID_PARAMETER).description());
  const std::wstring parameters = win32::wide(windows_arguments(arguments));
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // No process handle is asked for, so none is left open; no error dialog on failure.
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = held_->path.c_str();
  info.lpParameters = parameters.c_str();
  info.nShow = SW_HIDE;
  if (!ShellExecuteExW(&info)) return std::unexpected(OsError::last().description());
  return {};
}

}  // namespace marloch::platform
