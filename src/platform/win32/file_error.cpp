#include "platform/file_error.hpp"

#include <windows.h>

#include <fmt/format.h>

#include "platform/files.hpp"
#include "platform/replacement.hpp"
#include "platform/win32/error_text.hpp"
#include "platform/win32/links.hpp"
#include "platform/win32/wide.hpp"

namespace marloch::platform {
namespace win32 {

std::expected<std::wstring, std::uint32_t> system_message(std::int32_t code) {
  auto number = static_cast<DWORD>(code);
  DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  HMODULE module = nullptr;
  // An NTSTATUS carried as an HRESULT: its text is in ntdll's table, under the code without the bit.
  constexpr DWORD facility_nt_bit = 0x10000000;
  if (number & facility_nt_bit) {
    module = GetModuleHandleW(L"ntdll.dll");
    if (module) {
      number ^= facility_nt_bit;
      flags |= FORMAT_MESSAGE_FROM_HMODULE;
    }
  }
  wchar_t buffer[2048];
  DWORD length =
      FormatMessageW(flags, module, number, 0, buffer, static_cast<DWORD>(std::size(buffer)), nullptr);
  if (length == 0) return std::unexpected(static_cast<std::uint32_t>(GetLastError()));
  return std::wstring(buffer, length);
}

std::string error_description(std::int32_t code, const std::expected<std::wstring, std::uint32_t>& message) {
  if (!message) {
    return fmt::format("OS Error {} (FormatMessageW() returned error {}) (os error {})", code,
                       message.error(), code);
  }
  std::wstring_view text = *message;
  while (!text.empty() && (text.back() == L' ' || text.back() == L'\t' || text.back() == L'\r' ||
                           text.back() == L'\n' || text.back() == L'\v' || text.back() == L'\f')) {
    text.remove_suffix(1);
  }
  return fmt::format("{} (os error {})", narrow(text), code);
}

}  // namespace win32

OsError OsError::last() {
  return from_errno(static_cast<int>(GetLastError()));
}

std::string OsError::description() const {
  if (!code_) return text_;
  return win32::error_description(*code_, win32::system_message(*code_));
}

bool is_locked_code(int code) {
  return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION;
}

bool is_disk_full_code(int code) {
  return code == ERROR_HANDLE_DISK_FULL || code == ERROR_DISK_FULL;
}

bool is_permission_code(int code) {
  return code == ERROR_ACCESS_DENIED || code == WSAEACCES;
}

bool is_not_found_code(int code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_INVALID_DRIVE ||
         code == ERROR_BAD_NETPATH || code == ERROR_BAD_NET_NAME;
}

bool is_already_exists_code(int code) {
  return code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
}

bool is_too_large_code(int code) {
  return code == ERROR_FILE_TOO_LARGE;
}

bool is_timed_out_code(int code) {
  return code == WSAETIMEDOUT;
}

bool is_replace_denied_code(int code) {
  return code == ERROR_ACCESS_DENIED;
}

namespace {

// The target's attributes, links followed. A file that another process holds open without sharing
// cannot be opened even to read its attributes; its folder entry still tells them.
std::expected<DWORD, OsError> followed_attributes(const std::filesystem::path& target) {
  auto name = system_path(target);
  if (!name) return std::unexpected(name.error());
  HANDLE handle = CreateFileW(*name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    BY_HANDLE_FILE_INFORMATION info{};
    const bool ok = GetFileInformationByHandle(handle, &info);
    OsError error = OsError::last();
    CloseHandle(handle);
    if (!ok) return std::unexpected(error);
    return info.dwFileAttributes;
  }
  OsError error = OsError::last();
  if (error.code() != ERROR_SHARING_VIOLATION) return std::unexpected(error);
  WIN32_FIND_DATAW found{};
  HANDLE find = FindFirstFileExW(*name, FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) return std::unexpected(OsError::last());
  FindClose(find);
  return found.dwFileAttributes;
}

std::expected<void, OsError> set_attributes(const std::filesystem::path& target, DWORD attributes) {
  auto name = system_path(target);
  if (!name) return std::unexpected(name.error());
  if (!SetFileAttributesW(*name, attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes))
    return std::unexpected(OsError::last());
  return {};
}

// The target as the rename information names it: a full path, in the form that skips the Win32
// name rewriting (the path is already the one MoveFileExW was given).
std::wstring full_verbatim_path(const std::filesystem::path& path) {
  std::error_code ec;
  std::wstring full = std::filesystem::absolute(path, ec).native();
  if (ec) full = path.native();
  for (wchar_t& c : full)
    if (c == L'/') c = L'\\';
  if (full.starts_with(L"\\\\?\\")) return full;
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

// FILE_RENAME_INFO with the flags field of FileRenameInfoEx, which older headers lack.
struct RenameInformation {
  DWORD flags;
  HANDLE root_directory;
  DWORD file_name_length;  // in bytes
  WCHAR file_name[1];
};
constexpr FILE_INFO_BY_HANDLE_CLASS file_rename_info_ex = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
constexpr DWORD rename_flag_replace_if_exists = 0x1;
constexpr DWORD rename_flag_posix_semantics = 0x2;

// A move refused with "access denied" (the target is open elsewhere with delete sharing, or is
// being deleted) can still succeed as a rename of the open source with POSIX semantics.
bool rename_through_handle(const std::filesystem::path& source, const std::filesystem::path& target) {
  HANDLE handle =
      CreateFileW(source.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const std::wstring name = full_verbatim_path(target);
  const std::size_t size = offsetof(RenameInformation, file_name) + (name.size() + 1) * sizeof(WCHAR);
  std::string storage(size, '\0');
  auto* info = reinterpret_cast<RenameInformation*>(storage.data());
  info->flags = rename_flag_replace_if_exists | rename_flag_posix_semantics;
  info->root_directory = nullptr;
  info->file_name_length = static_cast<DWORD>(name.size() * sizeof(WCHAR));
  std::copy(name.begin(), name.end(), info->file_name);
  const bool ok = SetFileInformationByHandle(handle, file_rename_info_ex, info, static_cast<DWORD>(size));
  const DWORD error = GetLastError();
  CloseHandle(handle);
  SetLastError(error);
  return ok;
}

class WindowsReplacement final : public GameFileReplacement {
 public:
  std::expected<std::optional<bool>, OsError> inspect(const std::filesystem::path& target) override {
    auto attributes = followed_attributes(target);
    if (!attributes) {
      if (attributes.error().code() && is_not_found_code(*attributes.error().code())) return std::nullopt;
      return std::unexpected(attributes.error());
    }
    // Only a file is made writable, never a folder, and never through a link: the link's own entry
    // is what the move replaces.
    auto name = system_path(target);
    const DWORD own = name ? GetFileAttributesW(*name) : INVALID_FILE_ATTRIBUTES;
    if (own == INVALID_FILE_ATTRIBUTES || (own & FILE_ATTRIBUTE_DIRECTORY) ||
        win32::is_link_entry(*name, own))
      return false;
    attributes_ = *attributes;
    return (*attributes & FILE_ATTRIBUTE_READONLY) != 0;
  }

  std::expected<void, OsError> clear_read_only(const std::filesystem::path& target) override {
    return set_attributes(target, attributes_ & ~FILE_ATTRIBUTE_READONLY);
  }

  std::expected<void, OsError> move(const std::filesystem::path& source,
                                    const std::filesystem::path& target) override {
    // Only a regular file is installed: a link would make the game file one.
    auto source_entry = entry_status(source);
    if (!source_entry) return std::unexpected(source_entry.error());
    if (!*source_entry || (*source_entry)->kind != FileKind::regular)
      return std::unexpected(
          OsError::without_code(ErrorKind::other, "the downloaded file is not a regular file"));
    auto moved = rename_replacing(source, target);
    if (moved || moved.error().code() != ERROR_ACCESS_DENIED) return moved;
    if (rename_through_handle(source, target)) return {};
    if (GetLastError() == ERROR_DIR_NOT_EMPTY) return std::unexpected(OsError::last());
    return moved;
  }

  std::expected<void, OsError> restore_read_only(const std::filesystem::path& target) override {
    return set_attributes(target, attributes_);
  }

 private:
  DWORD attributes_ = 0;
};

}  // namespace

std::expected<void, ReplaceFailure> replace_file(const std::filesystem::path& source,
                                                 const std::filesystem::path& target) {
  WindowsReplacement system;
  return replace_file(system, source, target);
}

}  // namespace marloch::platform
