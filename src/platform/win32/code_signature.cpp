/*
 * Checks a program's Authenticode signature and whether the signer is an expected publisher.
 * verify_trust asks WinVerifyTrust for a verdict, copies the first certificate of the first
 * signer's chain while the verification state is open, and then closes that state.
 * judge_publisher_signature then requires a zero status and a certificate, and compares the
 * certificate's SHA-256 as lower-case hex from sha256_hex with the expected fingerprint after
 * normalisation.
 */
#include "platform/code_signature.hpp"

#include <windows.h>

#include <bcrypt.h>
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <cctype>

#include "platform/file_error.hpp"
#include "platform/files.hpp"
#include "platform/text.hpp"
#include "platform/win32/signature.hpp"

namespace marloch::platform {
namespace win32 {
namespace {

// Drops colons and lowers letters, so "AB:CD" and "abcd" both give "abcd"; any other separator
// stays and makes the comparison fail.
std::string normalised_fingerprint(std::string_view text) {
  std::string hex;
  for (char c : text)
    if (c != ':') hex += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return hex;
}

}  // namespace

TrustAnswer verify_trust(const std::filesystem::path& program, void* handle) {
  TrustAnswer answer;
  WINTRUST_FILE_INFO file{};
  file.cbStruct = sizeof file;
  file.pcwszFilePath = program.c_str();
  file.hFile = handle;
  WINTRUST_DATA data{};
  data.cbStruct = sizeof data;
  data.dwUIChoice = WTD_UI_NONE;
  // Revocation is not checked, and no user interface is shown.
  data.fdwRevocationChecks = WTD_REVOKE_NONE;
  data.dwUnionChoice = WTD_CHOICE_FILE;
  data.pFile = &file;
  data.dwStateAction = WTD_STATEACTION_VERIFY;
  data.dwProvFlags = WTD_REVOCATION_CHECK_NONE;
  GUID policy = WINTRUST_ACTION_GENERIC_VERIFY_V2;
  // The status is WinVerifyTrust's answer; zero means the signature verified.
  answer.status = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &policy, &data);
  // The state data lives only until the close action below, so the certificate's encoded bytes are
  // copied out first.
  if (data.hWVTStateData) {
    CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(data.hWVTStateData);
    CRYPT_PROVIDER_SGNR* signer = provider ? WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
    if (signer && signer->csCertChain > 0 && signer->pasCertChain && signer->pasCertChain[0].pCert) {
      const CERT_CONTEXT* certificate = signer->pasCertChain[0].pCert;
      answer.signer_certificate.emplace(certificate->pbCertEncoded,
                                        certificate->pbCertEncoded + certificate->cbCertEncoded);
    }
  }
  // The close runs even when verification failed, releasing whatever state the verify action left.
  data.dwStateAction = WTD_STATEACTION_CLOSE;
  WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &policy, &data);
  return answer;
}

std::optional<std::string> sha256_hex(std::span<const unsigned char> bytes) {
  unsigned char digest[32];
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  // Each step runs only if the one before succeeded; whichever handles were made are released
  // below either way.
  const bool ok =
      BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)) &&
      BCRYPT_SUCCESS(BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0)) &&
      BCRYPT_SUCCESS(
          BCryptHashData(hash, const_cast<PUCHAR>(bytes.data()), static_cast<ULONG>(bytes.size()), 0)) &&
      BCRYPT_SUCCESS(BCryptFinishHash(hash, digest, sizeof digest, 0));
  if (hash) BCryptDestroyHash(hash);
  if (algorithm) BCryptCloseAlgorithmProvider(algorithm, 0);
  if (!ok) return std::nullopt;
  return lower_hex(digest);
}

std::expected<void, std::string> judge_publisher_signature(const TrustAnswer& answer,
                                                           std::string_view publisher_sha256) {
  if (answer.status != 0) {
    // A nonzero status is described the way OsError describes an error code.
    return std::unexpected("the signature does not verify: " +
                           OsError::from_errno(answer.status).description());
  }
  if (!answer.signer_certificate) return std::unexpected(std::string("no signer certificate"));
  const auto fingerprint = sha256_hex(*answer.signer_certificate);
  if (!fingerprint) return std::unexpected(std::string("cannot compute the signer's fingerprint"));
  // Both sides are lower-case hex without colons, so the expected fingerprint may be written in
  // either case, with or without colons.
  if (*fingerprint != normalised_fingerprint(publisher_sha256))
    return std::unexpected(std::string("the signer is not the launcher's publisher"));
  return {};
}

}  // namespace win32

}  // namespace marloch::platform
