#include "platform/files.hpp"

#include <windows.h>

#include <aclapi.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include <fmt/format.h>

#include "platform/own_executable.hpp"
#include "platform/resolved_folder.hpp"
#include "platform/win32/folder_access.hpp"
#include "platform/win32/links.hpp"

namespace marloch::platform {
namespace {

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE native(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

std::intptr_t stored(HANDLE handle) {
  return reinterpret_cast<std::intptr_t>(handle);
}

// Whether the open handle is a file on a disk (not a console, a device or a named pipe, whose reads
// and writes may never end), and not a folder.
std::expected<std::uint64_t, OsError> check_regular(HANDLE handle) {
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    return std::unexpected(
        OsError::without_code(ErrorKind::other, "not a regular file (a named pipe, a device or a socket)"));
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) return std::unexpected(OsError::last());
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
    return std::unexpected(OsError::from_errno(ERROR_ACCESS_DENIED));
  return static_cast<std::uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
}

std::int64_t unix_seconds(FILETIME time) {
  // 100 ns steps since 1601; rounded down, also before 1970.
  const std::int64_t ticks =
      static_cast<std::int64_t>(static_cast<std::uint64_t>(time.dwHighDateTime) << 32 | time.dwLowDateTime) -
      116'444'736'000'000'000;
  return ticks >= 0 ? ticks / 10'000'000 : -((-ticks + 9'999'999) / 10'000'000);
}

FileStatus status_of(DWORD attributes, std::uint64_t length, FILETIME modified) {
  const FileKind kind = attributes & FILE_ATTRIBUTE_DIRECTORY ? FileKind::folder : FileKind::regular;
  return {kind, kind == FileKind::folder ? 0 : length, unix_seconds(modified)};
}

// The status with links followed: the folder entry answers for everything but a link (a reparse
// point), which is opened to reach what it points to. A file that another process holds open
// without sharing cannot be opened even for that; its entry answers then.
std::expected<FileStatus, OsError> followed_status(const std::filesystem::path& path) {
  auto name = system_path(path);
  if (!name) return std::unexpected(name.error());
  WIN32_FILE_ATTRIBUTE_DATA entry{};
  if (!GetFileAttributesExW(*name, GetFileExInfoStandard, &entry)) return std::unexpected(OsError::last());
  if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    return status_of(entry.dwFileAttributes,
                     static_cast<std::uint64_t>(entry.nFileSizeHigh) << 32 | entry.nFileSizeLow,
                     entry.ftLastWriteTime);
  }
  HANDLE handle =
      CreateFileW(*name, 0, share_all, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::unexpected(OsError::last());
  BY_HANDLE_FILE_INFORMATION info{};
  const bool ok = GetFileInformationByHandle(handle, &info);
  OsError error = OsError::last();
  CloseHandle(handle);
  if (!ok) return std::unexpected(error);
  return status_of(info.dwFileAttributes,
                   static_cast<std::uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow,
                   info.ftLastWriteTime);
}

// A link (a reparse point) at a path that must not be followed: refused with a code that names
// neither a missing nor an existing file, so that no caller takes it for either.
OsError link_refused() {
  return OsError::from_errno(ERROR_CANT_RESOLVE_FILENAME);
}

bool is_link_handle(HANDLE handle) {
  FILE_ATTRIBUTE_TAG_INFO tag{};
  return GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag) &&
         (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && win32::is_link_tag(tag.ReparseTag);
}

// Opens the path itself when links are refused (FILE_FLAG_OPEN_REPARSE_POINT) and fails on a link.
std::expected<HANDLE, OsError> open_handle(const wchar_t* name, DWORD access, DWORD disposition, DWORD flags,
                                           Links links) {
  if (links == Links::refuse) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  HANDLE handle = CreateFileW(name, access, share_all, nullptr, disposition, flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::unexpected(OsError::last());
  if (links == Links::refuse && is_link_handle(handle)) {
    CloseHandle(handle);
    return std::unexpected(link_refused());
  }
  return handle;
}

}  // namespace

namespace win32 {

bool is_link_tag(std::uint32_t reparse_tag) {
  return IsReparseTagNameSurrogate(reparse_tag);
}

bool is_link_entry(const wchar_t* name, std::uint32_t attributes) {
  if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return false;
  HANDLE handle = CreateFileW(name, FILE_READ_ATTRIBUTES, share_all, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return true;
  FILE_ATTRIBUTE_TAG_INFO tag{};
  const bool known = GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag);
  CloseHandle(handle);
  return !known || ((tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) && is_link_tag(tag.ReparseTag));
}

}  // namespace win32

std::expected<const std::filesystem::path::value_type*, OsError> system_path(
    const std::filesystem::path& path) {
  const std::wstring& native = path.native();
  if (native.find(L'\0') != std::wstring::npos)
    return std::unexpected(OsError::from_errno(ERROR_INVALID_NAME));
  return native.c_str();
}

bool is_whole_system_path(std::string_view path) {
  return path.find('\0') == std::string_view::npos;
}

std::expected<WritableFile, OsError> WritableFile::open(const std::filesystem::path& path, Open how) {
  auto name = system_path(path);
  if (!name) return std::unexpected(name.error());
  const DWORD disposition = how == Open::keep       ? OPEN_ALWAYS
                            : how == Open::truncate ? CREATE_ALWAYS
                                                    : CREATE_NEW;
  // Never through a link, not even a dangling one: the entry itself is looked at first (which
  // does not follow it), and the file opened is checked again.
  const DWORD entry = GetFileAttributesW(*name);
  if (entry != INVALID_FILE_ATTRIBUTES && win32::is_link_entry(*name, entry))
    return std::unexpected(link_refused());
  auto handle = open_handle(*name, GENERIC_WRITE, disposition, FILE_ATTRIBUTE_NORMAL, Links::refuse);
  if (!handle) return std::unexpected(handle.error());
  WritableFile file(stored(*handle));
  if (auto regular = check_regular(*handle); !regular) return std::unexpected(regular.error());
  return file;
}

WritableFile& WritableFile::operator=(WritableFile&& other) noexcept {
  if (this != &other) {
    (void)close();
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

WritableFile::~WritableFile() {
  (void)close();
}

std::expected<void, OsError> WritableFile::set_length(std::uint64_t length) {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(length);
  if (!SetFileInformationByHandle(native(handle_), FileEndOfFileInfo, &end, sizeof end))
    return std::unexpected(OsError::last());
  return {};
}

std::expected<void, OsError> WritableFile::seek(std::uint64_t position) {
  LARGE_INTEGER to{};
  to.QuadPart = static_cast<LONGLONG>(position);
  if (!SetFilePointerEx(native(handle_), to, nullptr, FILE_BEGIN)) return std::unexpected(OsError::last());
  return {};
}

std::expected<void, OsError> WritableFile::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(native(handle_), bytes.data(), chunk, &written, nullptr))
      return std::unexpected(OsError::last());
    if (written == 0)
      return std::unexpected(OsError::without_code(ErrorKind::other, "failed to write whole buffer"));
    bytes.remove_prefix(written);
  }
  return {};
}

std::expected<void, OsError> WritableFile::sync() {
  if (!FlushFileBuffers(native(handle_))) return std::unexpected(OsError::last());
  return {};
}

std::expected<void, OsError> WritableFile::close() {
  if (handle_ == -1) return {};
  if (!CloseHandle(native(std::exchange(handle_, -1)))) return std::unexpected(OsError::last());
  return {};
}

std::expected<void, OsError> WritableFile::take_permissions_of(const std::filesystem::path&) {
  return {};
}

std::expected<ReadableFile, OsError> ReadableFile::open(const std::filesystem::path& path, Links links) {
  auto name = system_path(path);
  if (!name) return std::unexpected(name.error());
  // Shared with every other opener, so that a file another program holds open, even for writing,
  // can still be read; a folder opens too (status() tells what was opened).
  auto handle = open_handle(*name, GENERIC_READ, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, links);
  if (!handle) return std::unexpected(handle.error());
  return ReadableFile(stored(*handle));
}

ReadableFile& ReadableFile::operator=(ReadableFile&& other) noexcept {
  if (this != &other) {
    if (handle_ != -1) CloseHandle(native(handle_));
    handle_ = std::exchange(other.handle_, -1);
  }
  return *this;
}

ReadableFile::~ReadableFile() {
  if (handle_ != -1) CloseHandle(native(handle_));
}

std::expected<FileStatus, OsError> ReadableFile::status() const {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(native(handle_), &info)) return std::unexpected(OsError::last());
  FileStatus status = status_of(info.dwFileAttributes,
                                static_cast<std::uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow,
                                info.ftLastWriteTime);
  if (status.kind == FileKind::regular && GetFileType(native(handle_)) != FILE_TYPE_DISK)
    status.kind = FileKind::other;
  return status;
}

std::expected<void, OsError> ReadableFile::read_at(std::uint64_t offset, char* buffer, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    OVERLAPPED at{};
    const std::uint64_t position = offset + done;
    at.Offset = static_cast<DWORD>(position);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(count - done, 1u << 30));
    DWORD read = 0;
    if (!ReadFile(native(handle_), buffer + done, chunk, &read, &at)) {
      if (GetLastError() == ERROR_HANDLE_EOF)
        read = 0;
      else
        return std::unexpected(OsError::last());
    }
    if (read == 0) return std::unexpected(OsError::without_code(ErrorKind::other, "the file ended early"));
    done += read;
  }
  return {};
}

std::expected<std::optional<std::string>, OsError> read_file_if_exists(const std::filesystem::path& path,
                                                                       std::uint64_t max_length,
                                                                       Links links) {
  auto name = system_path(path);
  if (!name) return std::unexpected(name.error());
  auto opened = open_handle(*name, GENERIC_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, links);
  if (!opened) {
    const OsError& error = opened.error();
    if (error.code() && is_not_found_code(*error.code())) return std::nullopt;
    return std::unexpected(error);
  }
  HANDLE handle = *opened;
  struct Closer {
    HANDLE handle;
    ~Closer() { CloseHandle(handle); }
  } closer{handle};
  auto length = check_regular(handle);
  if (!length) return std::unexpected(length.error());
  if (*length > max_length) return std::unexpected(OsError::from_errno(ERROR_FILE_TOO_LARGE));
  std::string text;
  text.reserve(static_cast<std::size_t>(*length));
  char buffer[16384];
  while (true) {
    DWORD read = 0;
    if (!ReadFile(handle, buffer, sizeof buffer, &read, nullptr)) return std::unexpected(OsError::last());
    if (read == 0) return text;
    // The file may grow while it is read.
    if (text.size() + read > max_length) return std::unexpected(OsError::from_errno(ERROR_FILE_TOO_LARGE));
    text.append(buffer, read);
  }
}

namespace {

// An open search of a folder; the first name is found by opening it.
struct FolderSearch {
  HANDLE find = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAW data{};
  bool have_data = false;
  std::optional<OsError> error;  // why the search ended early
  ~FolderSearch() {
    if (find != INVALID_HANDLE_VALUE) FindClose(find);
  }
};

}  // namespace

void FolderListing::Close::operator()(void* search) const {
  delete static_cast<FolderSearch*>(search);
}

std::expected<FolderListing, OsError> FolderListing::open(const std::filesystem::path& folder) {
  auto name = system_path(folder);
  if (!name) return std::unexpected(name.error());
  std::wstring pattern = *name;
  if (pattern.empty()) pattern = L".";
  if (pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
  pattern += L'*';
  auto search = std::make_unique<FolderSearch>();
  search->find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &search->data, FindExSearchNameMatch,
                                  nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search->find == INVALID_HANDLE_VALUE) {
    // An empty folder has no first name, though it exists; a file where the folder should be does.
    if (GetLastError() != ERROR_FILE_NOT_FOUND) return std::unexpected(OsError::last());
    const DWORD attributes = GetFileAttributesW(*name);
    if (attributes == INVALID_FILE_ATTRIBUTES) return std::unexpected(OsError::last());
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
      return std::unexpected(OsError::from_errno(ERROR_DIRECTORY));
  } else {
    search->have_data = true;
  }
  return FolderListing(search.release());
}

std::expected<std::optional<std::filesystem::path>, OsError> FolderListing::next() {
  auto* search = static_cast<FolderSearch*>(dir_.get());
  while (search->have_data) {
    const std::wstring name = search->data.cFileName;
    if (!FindNextFileW(search->find, &search->data)) {
      if (GetLastError() != ERROR_NO_MORE_FILES) search->error = OsError::last();
      search->have_data = false;
    }
    if (name != L"." && name != L"..") return std::filesystem::path(name);
  }
  if (search->error) return std::unexpected(*std::exchange(search->error, std::nullopt));
  return std::nullopt;
}

std::optional<FileKind> file_kind(const std::filesystem::path& path) {
  auto status = followed_status(path);
  if (!status) return std::nullopt;
  return status->kind;
}

std::expected<FileStatus, OsError> file_status(const std::filesystem::path& path) {
  return followed_status(path);
}

// Windows resolves a path in the kernel without the cost that a walk per file saves on Linux; the
// joined path answers.
FileStatusUnder::~FileStatusUnder() = default;

std::expected<FileStatus, OsError> FileStatusUnder::status(std::string_view relative) {
  if (!is_whole_system_path(relative)) return std::unexpected(OsError::from_errno(ERROR_INVALID_NAME));
  return followed_status(root_ / path_from_utf8(relative));
}

std::expected<std::optional<FileStatus>, OsError> entry_status(const std::filesystem::path& path) {
  auto name = system_path(path);
  if (!name) return std::unexpected(name.error());
  // The folder entry itself: a link is not followed.
  WIN32_FILE_ATTRIBUTE_DATA entry{};
  if (!GetFileAttributesExW(*name, GetFileExInfoStandard, &entry)) {
    OsError error = OsError::last();
    if (error.code() && is_not_found_code(*error.code())) return std::nullopt;
    return std::unexpected(error);
  }
  FileStatus status = status_of(entry.dwFileAttributes,
                                static_cast<std::uint64_t>(entry.nFileSizeHigh) << 32 | entry.nFileSizeLow,
                                entry.ftLastWriteTime);
  if (win32::is_link_entry(*name, entry.dwFileAttributes)) status.kind = FileKind::link;
  return status;
}

std::expected<std::optional<NativeName>, OsError> resolved_folder(const std::filesystem::path& folder) {
  // Named, because system_path answers a pointer into the path it is given.
  const std::filesystem::path named = folder.empty() ? std::filesystem::path(".") : folder;
  auto name = system_path(named);
  if (!name) return std::unexpected(name.error());
  HANDLE handle =
      CreateFileW(*name, 0, share_all, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    OsError error = OsError::last();
    if (error.code() && is_not_found_code(*error.code())) return std::nullopt;
    return std::unexpected(error);
  }
  std::wstring final(32768, L'\0');
  const DWORD length =
      GetFinalPathNameByHandleW(handle, final.data(), static_cast<DWORD>(final.size()), FILE_NAME_NORMALIZED);
  OsError error = OsError::last();
  CloseHandle(handle);
  if (length == 0 || length >= final.size()) return std::unexpected(error);
  final.resize(length);
  return final;
}

// Names compare as Windows compares them: without regard to letter case.
bool lies_within(const NativeName& at, const NativeName& base) {
  const auto same = [](std::wstring_view a, std::wstring_view b) {
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()),
                                TRUE) == CSTR_EQUAL;
  };
  if (same(at, base)) return true;
  return at.size() > base.size() && same(std::wstring_view(at).substr(0, base.size()), base) &&
         (base.ends_with(L'\\') || at[base.size()] == L'\\');
}

std::optional<std::uint64_t> regular_file_length(const std::filesystem::path& path) {
  auto status = followed_status(path);
  if (!status || status->kind != FileKind::regular) return std::nullopt;
  return status->length;
}

std::expected<void, OsError> create_folders(const std::filesystem::path& path) {
  auto name = system_path(path);
  if (!name) return std::unexpected(name.error());
  if (path.empty()) return {};
  const DWORD attributes = GetFileAttributesW(*name);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return {};
  if (CreateDirectoryW(*name, nullptr)) return {};
  DWORD error = GetLastError();
  if (error == ERROR_PATH_NOT_FOUND && path.has_parent_path() && path.parent_path() != path) {
    if (auto made = create_folders(path.parent_path()); !made) return made;
    if (CreateDirectoryW(*name, nullptr)) return {};
    error = GetLastError();
  }
  // Made meanwhile by someone else, which is as good.
  if (error == ERROR_ALREADY_EXISTS) {
    const DWORD now = GetFileAttributesW(*name);
    if (now != INVALID_FILE_ATTRIBUTES && (now & FILE_ATTRIBUTE_DIRECTORY)) return {};
  }
  return std::unexpected(OsError::from_errno(static_cast<int>(error)));
}

std::expected<void, OsError> create_private_folder(const std::filesystem::path& path) {
  // Whatever is there already (a file too) is judged as check_private_folder judges it.
  if (auto made = create_folders(path); !made && made.error().code() != ERROR_ALREADY_EXISTS) return made;
  return check_private_folder(path);
}

namespace {

// A token's information of one class; empty when it cannot be read.
std::string token_information(HANDLE token, TOKEN_INFORMATION_CLASS kind) {
  DWORD size = 0;
  GetTokenInformation(token, kind, nullptr, 0, &size);
  std::string buffer(size, '\0');
  if (!size || !GetTokenInformation(token, kind, buffer.data(), size, &size)) return {};
  return buffer;
}

// This process's user, and the owner that its new objects get (the Administrators group for an
// elevated administrator).
class ThisUser {
 public:
  ThisUser() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
    user_ = token_information(token, TokenUser);
    owner_ = token_information(token, TokenOwner);
    CloseHandle(token);
  }
  PSID user() const {
    return user_.empty() ? nullptr : reinterpret_cast<const TOKEN_USER*>(user_.data())->User.Sid;
  }
  PSID owner() const {
    return owner_.empty() ? nullptr : reinterpret_cast<const TOKEN_OWNER*>(owner_.data())->Owner;
  }

 private:
  std::string user_, owner_;
};

// Whether the folder is owned by this user (or by the owner its new objects get) and its access list
// lets nobody else change it.
bool of_this_user_alone(const wchar_t* folder) {
  PSID owner = nullptr;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(folder, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                            &owner, nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
    return false;
  const ThisUser me;
  const bool alone =
      owner && ((me.user() && EqualSid(owner, me.user())) || (me.owner() && EqualSid(owner, me.owner()))) &&
      win32::only_trusted_may_change(dacl, me.user());
  LocalFree(descriptor);
  return alone;
}

}  // namespace

namespace win32 {
namespace {

// Rights that let their holder change what lies in a folder, or who may.
constexpr ACCESS_MASK changing_rights = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD | DELETE |
                                        WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

bool grants_others_change(const ACE_HEADER& header, PSID user) {
  if (header.AceFlags & INHERIT_ONLY_ACE) return false;
  if (header.AceType != ACCESS_ALLOWED_ACE_TYPE && header.AceType != ACCESS_ALLOWED_CALLBACK_ACE_TYPE)
    return false;
  // The callback form starts alike: the mask, then the SID.
  const auto& ace = reinterpret_cast<const ACCESS_ALLOWED_ACE&>(header);
  if (!(ace.Mask & changing_rights)) return false;
  const PSID sid = const_cast<DWORD*>(&ace.SidStart);
  if (user && EqualSid(sid, user)) return false;
  return !IsWellKnownSid(sid, WinLocalSystemSid) && !IsWellKnownSid(sid, WinBuiltinAdministratorsSid);
}

}  // namespace

bool only_trusted_may_change(const ACL* dacl, PSID user) {
  if (!dacl) return false;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(const_cast<ACL*>(dacl), i, &ace) ||
        grants_others_change(*static_cast<const ACE_HEADER*>(ace), user))
      return false;
  }
  return true;
}

}  // namespace win32

std::expected<void, OsError> check_private_folder(const std::filesystem::path& path) {
  // The folders this guards lie in the user's own profile (the local application data folder, or the
  // temporary folder, which on Windows is the user's own): a real folder, no link that leads
  // elsewhere, owned by this user, and nobody else allowed to put, delete or re-permit anything in it.
  auto name = system_path(path);
  if (!name) return std::unexpected(name.error());
  const DWORD attributes = GetFileAttributesW(*name);
  if (attributes == INVALID_FILE_ATTRIBUTES) return std::unexpected(OsError::last());
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY) || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ||
      !of_this_user_alone(*name)) {
    return std::unexpected(OsError::without_code(
        ErrorKind::permission_denied, fmt::format("{} is not a folder of this user alone", path_text(path))));
  }
  return {};
}

std::expected<void, OsError> remove_file(const std::filesystem::path& path) {
  auto name = system_path(path);
  if (!name) return std::unexpected(name.error());
  if (DeleteFileW(*name)) return {};
  OsError error = OsError::last();
  if (error.code() && is_not_found_code(*error.code())) return {};
  if (error.code() != ERROR_ACCESS_DENIED) return std::unexpected(error);
  // A read-only file is deleted too.
  const DWORD attributes = GetFileAttributesW(*name);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) ||
      !(attributes & FILE_ATTRIBUTE_READONLY))
    return std::unexpected(error);
  if (!SetFileAttributesW(*name, (attributes & ~FILE_ATTRIBUTE_READONLY) | FILE_ATTRIBUTE_NORMAL))
    return std::unexpected(error);
  if (DeleteFileW(*name)) return {};
  OsError second = OsError::last();
  SetFileAttributesW(*name, attributes);
  return std::unexpected(second);
}

std::expected<void, OsError> rename_replacing(const std::filesystem::path& from,
                                              const std::filesystem::path& to) {
  auto from_name = system_path(from);
  if (!from_name) return std::unexpected(from_name.error());
  auto to_name = system_path(to);
  if (!to_name) return std::unexpected(to_name.error());
  // Write-through: the move has reached the disk when it answers.
  if (!MoveFileExW(*from_name, *to_name, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return std::unexpected(OsError::last());
  return {};
}

std::expected<void, OsError> rename_no_replace(const std::filesystem::path& from,
                                               const std::filesystem::path& to) {
  auto from_name = system_path(from);
  if (!from_name) return std::unexpected(from_name.error());
  auto to_name = system_path(to);
  if (!to_name) return std::unexpected(to_name.error());
  if (!MoveFileExW(*from_name, *to_name, 0)) return std::unexpected(OsError::last());
  return {};
}

}  // namespace marloch::platform
