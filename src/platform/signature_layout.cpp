/*
 * Finds where the Authenticode signature lies in the bytes of a Windows program. It walks the MZ
 * stub, the PE signature, the optional header of either PE32 or PE32+ form, and that header's
 * certificate table entry. It then requires one revision-2 PKCS#7 entry whose DER value, with
 * under eight zero bytes of padding, runs to the end of the file. Fields are read little-endian
 * through read_u32 and read_u16, and each bound is checked before the read that depends on it. The
 * offsets found fill SignatureLayout; any mismatch returns a reason string instead.
 */
#include "platform/signature_layout.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace marloch::platform {
namespace {

using Image = std::span<const unsigned char>;

constexpr std::uint16_t win_cert_revision_2 = 0x0200;
constexpr std::uint16_t win_cert_type_pkcs_signed_data = 0x0002;
constexpr std::size_t certificate_table_index = 4;
constexpr std::size_t win_certificate_header = 8;  // dwLength, wRevision, wCertificateType

std::uint32_t read_u32(Image b, std::size_t at) {
  // The bytes are promoted to int, and the top byte is cast first so that shifting it by 24 cannot
  // overflow a signed int.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
std::uint16_t read_u16(Image b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

// The whole length (tag, length and contents) of the DER SEQUENCE that `bytes` starts with, when it
// has a definite length that fits in `bytes`.
std::optional<std::size_t> der_sequence_length(Image bytes) {
  if (bytes.size() < 2 || bytes[0] != 0x30) return std::nullopt;
  std::size_t header = 2;
  std::size_t length = bytes[1];
  // In the long form the low seven bits count the length bytes that follow. Four at most keeps the
  // length within 32 bits. For example, 30 82 01 2C gives a header of 4 and a length of 300, 304
  // in all.
  if (length & 0x80) {
    const std::size_t count = length & 0x7f;
    // 0 is BER's indefinite length, which DER does not have.
    if (count == 0 || count > 4 || bytes.size() < header + count) return std::nullopt;
    length = 0;
    for (std::size_t i = 0; i < count; ++i) length = length << 8 | bytes[header + i];
    header += count;
  }
  // bytes.size() is at least header here, so the subtraction cannot wrap.
  if (length > bytes.size() - header) return std::nullopt;
  return header + length;
}

}  // namespace

std::expected<SignatureLayout, std::string> read_signature_layout(Image file) {
  const auto fail = [](std::string why) { return std::unexpected("not a signed Windows program: " + why); };
  if (file.size() < 0x40 || file[0] != 'M' || file[1] != 'Z') return fail("no MZ header");
  const std::size_t pe = read_u32(file, 0x3C);
  // pe is compared with the size before it is subtracted, so the subtraction cannot wrap.
  if (pe > file.size() || file.size() - pe < 24 || read_u32(file, pe) != 0x00004550)
    return fail("no PE header");
  // The optional header follows the 4-byte PE signature and the 20-byte COFF header, whose
  // SizeOfOptionalHeader is at offset 20.
  const std::size_t optional_header = pe + 24;
  const std::size_t optional_size = read_u16(file, pe + 20);
  if (file.size() - optional_header < optional_size || optional_size < 2)
    return fail("truncated optional header");
  const std::uint16_t magic = read_u16(file, optional_header);
  if (magic != 0x10b && magic != 0x20b) return fail("unknown optional header");
  // PE32 (0x10b) keeps NumberOfRvaAndSizes at 92 and PE32+ keeps it at 108. The 8-byte data
  // directories follow it, and the certificate table is index 4.
  const std::size_t count_at = optional_header + (magic == 0x10b ? 92 : 108);
  const std::size_t directories_at = count_at + 4;
  const std::size_t entry_at = directories_at + certificate_table_index * 8;
  // The count must exceed 4 for index 4 to exist.
  if (entry_at + 8 > optional_header + optional_size || read_u32(file, count_at) <= certificate_table_index)
    return fail("no certificate table entry");

  // CheckSum sits at offset 64 in both header forms.
  SignatureLayout layout{.checksum_at = optional_header + 64, .certificate_entry_at = entry_at};
  layout.table_at = read_u32(file, entry_at);
  const std::size_t table_size = read_u32(file, entry_at + 4);
  if (table_size == 0) return std::unexpected(std::string("the program is not signed"));
  // Bytes after the table would be covered by neither the digest nor the signature.
  if (layout.table_at < entry_at + 8 || layout.table_at > file.size() ||
      file.size() - layout.table_at != table_size || table_size < win_certificate_header)
    return fail("the certificate table is not the end of the file");
  const std::size_t entry_length = read_u32(file, layout.table_at);
  if (entry_length < win_certificate_header || entry_length > table_size)
    return fail("bad certificate entry length");
  if (read_u16(file, layout.table_at + 4) != win_cert_revision_2 ||
      read_u16(file, layout.table_at + 6) != win_cert_type_pkcs_signed_data)
    return fail("the certificate entry is not PKCS#7 SignedData");
  layout.signature_at = layout.table_at + win_certificate_header;
  const auto der =
      der_sequence_length(file.subspan(layout.signature_at, entry_length - win_certificate_header));
  if (!der) return fail("the signature is not one DER value");
  layout.signature_size = *der;
  // Whether the entry's length counts the padding or not, what follows the signature to the end of
  // the table is fewer than 8 zero bytes.
  const auto rest = file.begin() + static_cast<std::ptrdiff_t>(layout.signature_at + layout.signature_size);
  // For example, a DER ending 5 bytes before the end of the file passes only if those 5 bytes are
  // zero; 8 or more trailing bytes always fail.
  if (file.end() - rest >= 8 || std::any_of(rest, file.end(), [](unsigned char c) { return c != 0; }))
    return fail("the certificate table holds more than its signature");
  return layout;
}

}  // namespace marloch::platform
