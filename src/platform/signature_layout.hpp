// Where the Authenticode signature of a Windows program lies, read from its PE headers alone, so
// that both systems judge the certificate table alike before they check the signature itself.
#pragma once
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace marloch::platform {

// Far above any real installer; a larger file is not read into memory.
inline constexpr std::uint64_t max_program_length = std::uint64_t{1} << 30;

// The parts that the image digest leaves out, and the signature.
struct SignatureLayout {
  std::size_t checksum_at = 0;           // 4 bytes
  std::size_t certificate_entry_at = 0;  // 8 bytes: the table's file offset and size
  std::size_t table_at = 0;              // the table runs to the end of the file
  std::size_t signature_at = 0;          // the DER of the PKCS#7 SignedData
  std::size_t signature_size = 0;        // the DER's own length, tag and length included
};

// The layout of a program whose certificate table ends the file and holds one PKCS#7 SignedData
// entry and nothing more than zero padding to the next 8-byte boundary. Neither the image digest
// nor the signature covers the table, so anything else in it (bytes after the DER with the sizes
// grown to match, a second entry) could carry what the publisher never signed. Otherwise the
// error says why.
std::expected<SignatureLayout, std::string> read_signature_layout(std::span<const unsigned char> file);

}  // namespace marloch::platform
