// The Windows error texts and the signature decision, fed with the system's answers: wine words its
// messages otherwise than Windows and checks no certificate chain, so the decisions are tested with
// the values Windows gives, not with what wine happens to answer.
#include <windows.h>

#include <sddl.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/file_error.hpp"
#include "platform/win32/error_text.hpp"
#include "platform/win32/folder_access.hpp"
#include "platform/win32/signature.hpp"

namespace marloch::platform {
namespace {

using win32::error_description;

// Trailing blanks, tabs and line breaks are trimmed from the system message, and " (os error N)"
// is appended. When the lookup failed, the fixed form names both the code and the error the lookup
// returned, and a negative code prints signed.
TEST(WindowsErrorText, MessageTrimmedThenTheCode) {
  struct Case {
    std::int32_t code;
    std::expected<std::wstring, std::uint32_t> message;
    std::string expected;
  };
  const Case cases[] = {
      {5, L"Access is denied.\r\n", "Access is denied. (os error 5)"},
      {32, L"The process cannot access the file because it is being used by another process.\r\n",
       "The process cannot access the file because it is being used by another process. (os error 32)"},
      {2, L"Datei nicht gefunden. \t\r\n\r\n", "Datei nicht gefunden. (os error 2)"},
      {112, L"Espace disque insuffisant.", "Espace disque insuffisant. (os error 112)"},
      {123, L"Синтаксическая ошибка\r\n", "Синтаксическая ошибка (os error 123)"},
      {9999, std::unexpected(317u), "OS Error 9999 (FormatMessageW() returned error 317) (os error 9999)"},
      {-1073741790, std::unexpected(15100u),
       "OS Error -1073741790 (FormatMessageW() returned error 15100) (os error -1073741790)"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_description(c.code, c.message), c.expected) << c.code;
}

TEST(WindowsErrorText, SystemMessagesAreLookedUp) {
  // The system's table knows access denied; the text is the system's, so only its form is checked.
  auto denied = win32::system_message(5);
  ASSERT_TRUE(denied.has_value());
  EXPECT_FALSE(denied->empty());
  const std::string text = OsError::from_errno(5).description();
  EXPECT_TRUE(text.ends_with(" (os error 5)")) << text;
  EXPECT_NE(text.front(), ' ') << text;
  EXPECT_EQ(text.find("\r"), std::string::npos) << text;
  EXPECT_EQ(text.find("\n"), std::string::npos) << text;
  // A code no table knows falls back to the fixed form.
  EXPECT_TRUE(OsError::from_errno(0x2FFFFFFF).description().starts_with("OS Error ")) << text;
}

// The bracketed class comes from the code: 32 and 33 are locked, 39 and 112 disk full, 5 and 10013
// permission, and any other code here is file I/O. The action, the file and the Windows error then
// follow on their own lines.
TEST(WindowsErrorText, ClassesByCode) {
  const struct {
    int code;
    const char* klass;
  } cases[] = {{32, "FILE_LOCKED"}, {33, "FILE_LOCKED"},   {39, "DISK_FULL"}, {112, "DISK_FULL"},
               {5, "PERMISSION"},   {10013, "PERMISSION"}, {2, "FILE_IO"},    {145, "FILE_IO"}};
  for (const auto& c : cases) {
    const std::string text =
        file_error("Write download", "C:\\Spiele\\WoW\\Data\\a.mpq", OsError::from_errno(c.code));
    EXPECT_TRUE(text.starts_with(std::string("[") + c.klass +
                                 "] Write download\nFile: C:\\Spiele\\WoW\\Data\\a.mpq\n"
                                 "Windows error: "))
        << c.code << ": " << text;
  }
  // Without a code, the class follows the error kind and the given text stands as the whole
  // Windows error.
  EXPECT_TRUE(file_error("Write download", "x", OsError::without_code(ErrorKind::permission_denied, "no"))
                  .starts_with("[PERMISSION] "));
  EXPECT_TRUE(file_error("Write download", "x", OsError::without_code(ErrorKind::other, "full"))
                  .ends_with("\nWindows error: full"));
}

TEST(WindowsErrorText, NotFoundAndExistingCodes) {
  // Codes 2, 3, 15, 53 and 67 count as not found, while access denied (5) and sharing violation
  // (32) do not; 80 and 183 count as already existing.
  for (int code : {2, 3, 15, 53, 67}) EXPECT_TRUE(is_not_found_code(code)) << code;
  for (int code : {5, 32, 80, 183}) EXPECT_FALSE(is_not_found_code(code)) << code;
  EXPECT_TRUE(is_already_exists_code(80));
  EXPECT_TRUE(is_already_exists_code(183));
  EXPECT_FALSE(is_already_exists_code(5));
  // curl reports the socket's error: WSAETIMEDOUT, not the C library's ETIMEDOUT.
  EXPECT_TRUE(is_timed_out_code(10060));
  EXPECT_FALSE(is_timed_out_code(ETIMEDOUT));
}

// The fingerprint is the SHA-256 of the certificate bytes in lowercase hex, and the publisher may
// also be given as colon-separated uppercase pairs. Acceptance needs status 0, a certificate and a
// matching fingerprint; any nonzero status is refused whatever the fingerprint.
TEST(WindowsSignature, DecisionFromTheSystemsAnswer) {
  const std::vector<unsigned char> certificate = {'a', 'b', 'c'};
  // SHA-256 of "abc".
  const std::string abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  EXPECT_EQ(win32::sha256_hex(certificate), abc);
  std::string with_colons;
  // ba7816bf… becomes BA:78:16:BF:…, 32 pairs in all.
  for (std::size_t i = 0; i < abc.size(); i += 2) with_colons += (i ? ":" : "") + abc.substr(i, 2);
  for (auto& c : with_colons) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  struct Case {
    const char* name;
    win32::TrustAnswer answer;
    std::string publisher;
    std::string error_start;  // empty: accepted
  };
  // The HRESULT values exceed the int32 range as unsigned literals, so they are cast to fit the
  // status field.
  const Case cases[] = {
      {"trusted, the publisher's certificate", {0, certificate}, abc, ""},
      {"fingerprint with colons and capitals", {0, certificate}, with_colons, ""},
      {"trusted, another signer",
       {0, certificate},
       std::string(64, '0'),
       "the signer is not the launcher's publisher"},
      // What Windows answers and wine never does for a self-signed chain: refused whatever the signer.
      {"untrusted root (CERT_E_UNTRUSTEDROOT)",
       {static_cast<std::int32_t>(0x800B0109), certificate},
       abc,
       "the signature does not verify: "},
      {"no signature (TRUST_E_NOSIGNATURE)",
       {static_cast<std::int32_t>(0x800B0100), std::nullopt},
       abc,
       "the signature does not verify: "},
      {"changed after signing (TRUST_E_BAD_DIGEST)",
       {static_cast<std::int32_t>(0x80096010), certificate},
       abc,
       "the signature does not verify: "},
      {"trusted but no signer named", {0, std::nullopt}, abc, "no signer certificate"},
  };
  for (const Case& c : cases) {
    auto result = win32::judge_publisher_signature(c.answer, c.publisher);
    if (c.error_start.empty()) {
      EXPECT_TRUE(result.has_value()) << c.name << ": " << (result ? std::string() : result.error());
    } else {
      ASSERT_FALSE(result.has_value()) << c.name;
      EXPECT_TRUE(result.error().starts_with(c.error_start)) << c.name << ": " << result.error();
    }
  }
}

// A SID from its text form, kept for the test's life.
std::vector<BYTE> sid_of(const wchar_t* text) {
  PSID sid = nullptr;
  // A text that does not convert gives an empty vector.
  if (!ConvertStringSidToSidW(text, &sid)) return {};
  const auto* bytes = static_cast<const BYTE*>(sid);
  // ConvertStringSidToSidW allocates with LocalAlloc, so the bytes are copied into the vector and
  // the original is freed with LocalFree.
  std::vector<BYTE> copy(bytes, bytes + GetLengthSid(sid));
  LocalFree(sid);
  return copy;
}

// Each case's extra entries go in front of the profile's three full-control entries. A grant to
// anyone else that lets them write, add, delete, or change permissions or owner makes the folder
// not private, unless the entry is inherit-only and so does not apply to the folder itself. Grants
// to read and denials leave it private, and a denial does not cancel a grant.
TEST(FolderAccess, OnlyTheUserSystemAndAdministratorsMayChangeAPrivateFolder) {
  std::vector<BYTE> user = sid_of(L"S-1-5-21-1-2-3-1000");
  std::vector<BYTE> other_user = sid_of(L"S-1-5-21-1-2-3-1001");
  std::vector<BYTE> system = sid_of(L"SY"), administrators = sid_of(L"BA"), users = sid_of(L"BU"),
                    authenticated = sid_of(L"AU"), everyone = sid_of(L"WD");
  struct Entry {
    bool allowed;
    std::vector<BYTE>* who;
    DWORD rights;
    // With no flags, the entry applies to the folder itself and is not inherited.
    DWORD flags = 0;
  };
  // What a folder in the user's profile has: full control for the user, SYSTEM and the Administrators.
  const std::vector<Entry> profile = {
      {true, &user, FILE_ALL_ACCESS, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE},
      {true, &system, FILE_ALL_ACCESS, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE},
      {true, &administrators, GENERIC_ALL, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE}};
  struct Case {
    const char* name;
    std::vector<Entry> more;
    bool private_folder;
  };
  const Case cases[] = {
      {"the profile's own", {}, true},
      {"everyone may read and list it", {{true, &everyone, FILE_GENERIC_READ | FILE_GENERIC_EXECUTE}}, true},
      {"everyone's right to write passes only to files made in it",
       {{true, &everyone, FILE_GENERIC_WRITE, INHERIT_ONLY_ACE | OBJECT_INHERIT_ACE}},
       true},
      {"everyone may not write", {{false, &everyone, FILE_GENERIC_WRITE}}, true},
      {"another user may add folders", {{true, &other_user, FILE_ADD_SUBDIRECTORY}}, false},
      {"the users may delete what is in it", {{true, &users, FILE_DELETE_CHILD}}, false},
      {"authenticated users may change its permissions", {{true, &authenticated, WRITE_DAC}}, false},
      {"everyone may take it over", {{true, &everyone, WRITE_OWNER}}, false},
      {"everyone may delete it", {{true, &everyone, DELETE}}, false},
      {"everyone may write, in the generic form", {{true, &everyone, GENERIC_WRITE}}, false},
      // Denials are not weighed against grants.
      {"everyone may write but not add files",
       {{false, &everyone, FILE_ADD_FILE}, {true, &everyone, FILE_GENERIC_WRITE}},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Entry> entries = c.more;
    entries.insert(entries.end(), profile.begin(), profile.end());
    // 4096 bytes is the ACL's whole capacity, which InitializeAcl is told, and it holds these few
    // entries.
    std::vector<unsigned char> storage(4096);
    auto* acl = reinterpret_cast<ACL*>(storage.data());
    ASSERT_TRUE(InitializeAcl(acl, static_cast<DWORD>(storage.size()), ACL_REVISION));
    for (const Entry& e : entries) {
      ASSERT_TRUE(e.allowed ? AddAccessAllowedAceEx(acl, ACL_REVISION, e.flags, e.rights, e.who->data())
                            : AddAccessDeniedAceEx(acl, ACL_REVISION, e.flags, e.rights, e.who->data()));
    }
    // The user's SID is passed separately, so the user's grants count as trusted alongside those
    // of SYSTEM and the Administrators.
    EXPECT_EQ(win32::only_trusted_may_change(acl, user.data()), c.private_folder);
  }
  // No access list at all: everyone may do everything.
  EXPECT_FALSE(win32::only_trusted_may_change(nullptr, user.data()));
}

}  // namespace
}  // namespace marloch::platform
