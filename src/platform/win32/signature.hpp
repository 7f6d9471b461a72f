// The Authenticode check split in two: what the system answers for a file, and the decision made
// from that answer. Tests feed the decision answers that wine never gives (wine checks no chain).
#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace marloch::platform::win32 {

struct TrustAnswer {
  std::int32_t status = 0;  // WinVerifyTrust's result: 0 when the signature and its chain are trusted
  std::optional<std::vector<unsigned char>> signer_certificate;  // DER, when the signature names one
};

// WinVerifyTrust with the generic Authenticode policy on the file, read through `handle` (the file
// held open against replacement; `program` names it in the system's records), without revocation
// checks (they need the network) and without any window.
TrustAnswer verify_trust(const std::filesystem::path& program, void* handle);

// Lowercase hexadecimal SHA-256 of the bytes; nothing when the system's provider fails.
std::optional<std::string> sha256_hex(std::span<const unsigned char> bytes);

// Trusted, and signed by the publisher: the signer certificate's SHA-256 equals `publisher_sha256`
// (hex; case and colons ignored). Otherwise the error says why.
std::expected<void, std::string> judge_publisher_signature(const TrustAnswer& answer,
                                                           std::string_view publisher_sha256);

}  // namespace marloch::platform::win32
