// Authenticode check of a Windows program before the update helper runs it.
#pragma once
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace marloch::platform {

// Succeeds when `program` is a PE file with a valid Authenticode signature: the signed image digest
// matches the file, the signature verifies, the signer's certificate chains to a trusted root (the
// system store, which OpenSSL's SSL_CERT_FILE and SSL_CERT_DIR can replace) and is valid for code
// signing, and its SHA-256 fingerprint equals `publisher_sha256` (hex; case and colons ignored).
// Otherwise the error says why.
std::expected<void, std::string> check_publisher_signature(const std::filesystem::path& program,
                                                           std::string_view publisher_sha256);

}  // namespace marloch::platform
