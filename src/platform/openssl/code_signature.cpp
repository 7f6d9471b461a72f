// Authenticode with OpenSSL: the PE's certificate table holds one PKCS#7 SignedData
// (signature_layout.hpp) whose content (SpcIndirectDataContent) carries the digest of the image
// without its checksum, the certificate table entry and the table itself.
#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <memory>
#include <vector>

#include "platform/code_signature.hpp"
#include "platform/files.hpp"
#include "platform/openssl/authenticode.hpp"
#include "platform/signature_layout.hpp"
#include "platform/text.hpp"
#include "platform/utf8_path.hpp"

namespace marloch::platform {
namespace {

// Adapts an OpenSSL free function to a unique_ptr deleter, so each object below is released on
// every early return.
template <auto free_fn>
struct Free {
  template <typename T>
  void operator()(T* p) const {
    free_fn(p);
  }
};
using Pkcs7Ptr = std::unique_ptr<PKCS7, Free<PKCS7_free>>;
using StorePtr = std::unique_ptr<X509_STORE, Free<X509_STORE_free>>;
using BioPtr = std::unique_ptr<BIO, Free<BIO_free>>;
using SigPtr = std::unique_ptr<X509_SIG, Free<X509_SIG_free>>;
using ObjectPtr = std::unique_ptr<ASN1_OBJECT, Free<ASN1_OBJECT_free>>;

// The content type read_indirect_data demands, in numeric form, since has_oid parses it with names
// disallowed.
constexpr const char* spc_indirect_data_oid = "1.3.6.1.4.1.311.2.1.4";
constexpr const char* spc_pe_image_data_oid = "1.3.6.1.4.1.311.2.1.15";

using Bytes = std::vector<unsigned char>;
using Image = std::span<const unsigned char>;
using Result = std::expected<void, std::string>;

// Drains OpenSSL's per-thread error queue into one text, earliest error first, joined by "; ",
// leaving the queue empty.
std::string openssl_error() {
  std::string text;
  while (unsigned long code = ERR_get_error()) {
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    if (!text.empty()) text += "; ";
    text += buffer;
  }
  return text.empty() ? "unknown OpenSSL error" : text;
}

// Hashes the image as Authenticode signs it: every byte before the certificate table except the
// 4-byte checksum and the 8-byte certificate table entry. It expects checksum_at,
// certificate_entry_at and table_at in that order within file; bytes from table_at onwards are not
// hashed.
Bytes image_digest(Image file, const SignatureLayout& layout, const EVP_MD* md) {
  std::unique_ptr<EVP_MD_CTX, Free<EVP_MD_CTX_free>> ctx(EVP_MD_CTX_new());
  EVP_DigestInit_ex(ctx.get(), md, nullptr);
  const auto add = [&](std::size_t from, std::size_t to) {
    EVP_DigestUpdate(ctx.get(), file.data() + from, to - from);
  };
  add(0, layout.checksum_at);
  add(layout.checksum_at + 4, layout.certificate_entry_at);
  add(layout.certificate_entry_at + 8, layout.table_at);
  // EVP_MAX_MD_SIZE covers every digest; the vector is then cut to the real size, 32 bytes for
  // SHA-256.
  Bytes digest(EVP_MAX_MD_SIZE);
  unsigned int size = 0;
  EVP_DigestFinal_ex(ctx.get(), digest.data(), &size);
  digest.resize(size);
  return digest;
}

bool has_oid(const ASN1_OBJECT* object, const char* oid) {
  // With no_name set to 1 only the dotted numeric form is parsed; a null object or a failed parse
  // compares unequal.
  ObjectPtr expected(OBJ_txt2obj(oid, 1));
  return object && expected && OBJ_cmp(object, expected.get()) == 0;
}

// The signed content: SpcIndirectDataContent ::= SEQUENCE { data SpcAttributeTypeAndOptionalValue,
// messageDigest DigestInfo }. Its contents without the outer tag and length are what the signature's
// message digest covers.
struct IndirectData {
  // Points into p7's own storage, so an IndirectData is valid only while the PKCS7 it was read
  // from lives.
  const unsigned char* signed_bytes = nullptr;
  long signed_size = 0;
  SigPtr digest_info;
};

std::expected<IndirectData, std::string> read_indirect_data(PKCS7* p7) {
  const auto fail = [] { return std::unexpected(std::string("malformed Authenticode content")); };
  PKCS7* contents = p7->d.sign->contents;
  if (!has_oid(contents->type, spc_indirect_data_oid) || !contents->d.other ||
      contents->d.other->type != V_ASN1_SEQUENCE)
    return fail();
  const ASN1_STRING* sequence = contents->d.other->value.sequence;
  const unsigned char* p = sequence->data;
  long length = 0;
  int tag = 0;
  int tag_class = 0;
  // Bit 0x80 of ASN1_get_object's answer flags an error, such as a length running past the buffer.
  if (ASN1_get_object(&p, &length, &tag, &tag_class, sequence->length) & 0x80 || tag != V_ASN1_SEQUENCE)
    return fail();
  IndirectData data{.signed_bytes = p, .signed_size = length, .digest_info = nullptr};
  const unsigned char* end = p + length;

  // data: SEQUENCE { type OBJECT IDENTIFIER, value ANY } naming a PE image.
  const unsigned char* inner = p;
  long inner_length = 0;
  if (ASN1_get_object(&inner, &inner_length, &tag, &tag_class, end - p) & 0x80 || tag != V_ASN1_SEQUENCE)
    return fail();
  // The value after the OID is skipped unchecked; only the type must name a PE image.
  const unsigned char* after_data = inner + inner_length;
  ObjectPtr type(d2i_ASN1_OBJECT(nullptr, &inner, after_data - inner));
  if (!has_oid(type.get(), spc_pe_image_data_oid)) return fail();

  const unsigned char* digest_at = after_data;
  data.digest_info.reset(d2i_X509_SIG(nullptr, &digest_at, end - after_data));
  // Bytes left after the DigestInfo mean the content is not the expected two-field sequence.
  if (!data.digest_info || digest_at != end) return fail();
  return data;
}

// Accepts the publisher fingerprint as plain or colon-separated hex in any case: "AB:cd:01"
// becomes "abcd01", matching sha256_fingerprint's lowercase form.
std::string normalised_fingerprint(std::string_view text) {
  std::string hex;
  for (char c : text)
    if (c != ':') hex += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return hex;
}

// The SHA-256 of the whole DER certificate, as 64 lowercase hex digits.
std::string sha256_fingerprint(X509* cert) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  X509_digest(cert, EVP_sha256(), digest, &size);
  return lower_hex(std::span(digest, size));
}

Result check_signer(PKCS7* p7, std::string_view publisher_sha256) {
  if (sk_PKCS7_SIGNER_INFO_num(PKCS7_get_signer_info(p7)) != 1)
    return std::unexpected(std::string("the signature must have exactly one signer"));
  const auto free_stack = [](STACK_OF(X509) * stack) { sk_X509_free(stack); };  // the certificates stay in p7
  // With flags 0 the signer certificate is looked up among the certificates p7 carries.
  std::unique_ptr<STACK_OF(X509), decltype(free_stack)> signers(PKCS7_get0_signers(p7, nullptr, 0),
                                                                free_stack);
  if (!signers || sk_X509_num(signers.get()) != 1)
    return std::unexpected("no signer certificate: " + openssl_error());
  X509* signer = sk_X509_value(signers.get(), 0);
  // A certificate with no extended key usage extension at all is refused too, rather than taken as
  // fit for every use.
  if (!(X509_get_extension_flags(signer) & EXFLAG_XKUSAGE) ||
      !(X509_get_extended_key_usage(signer) & XKU_CODE_SIGN))
    return std::unexpected(std::string("the signer's certificate is not for code signing"));
  // The signer is pinned by its exact certificate: any other certificate fails here, however it
  // chains.
  if (sha256_fingerprint(signer) != normalised_fingerprint(publisher_sha256))
    return std::unexpected(std::string("the signer is not the launcher's publisher"));
  return {};
}

}  // namespace

// Checks in order the PE's signature layout, the SignedData and its Authenticode content, the
// single signer, the signature and its chain, and finally that the signed image digest matches the
// file; the first failure is answered as text.
Result check_publisher_signature_of(Image file, std::string_view publisher_sha256) {
  // Cleared so that openssl_error reports only what this check caused.
  ERR_clear_error();
  const auto layout = read_signature_layout(file);
  if (!layout) return std::unexpected(layout.error());

  // The DER is parsed in place from the file's bytes, limited to the signature's size.
  const unsigned char* der = file.data() + layout->signature_at;
  Pkcs7Ptr p7(d2i_PKCS7(nullptr, &der, static_cast<long>(layout->signature_size)));
  if (!p7 || !PKCS7_type_is_signed(p7.get()))
    return std::unexpected(std::string("the signature is not PKCS#7 SignedData"));
  auto content = read_indirect_data(p7.get());
  if (!content) return std::unexpected(content.error());

  if (auto signer = check_signer(p7.get(), publisher_sha256); !signer) return signer;

  // The signature over the content, and the signer's chain up to a trusted root. Authenticode
  // certificates carry the code-signing purpose (checked above), not the S/MIME one that
  // PKCS7_verify would ask for.
  StorePtr store(X509_STORE_new());
  if (!store || X509_STORE_set_default_paths(store.get()) != 1 ||
      X509_STORE_set_purpose(store.get(), X509_PURPOSE_ANY) != 1)
    return std::unexpected("cannot load the trust store: " + openssl_error());
  // The content bytes of SpcIndirectDataContent are the detached data whose digest PKCS7_verify
  // checks against the signer's.
  BioPtr signed_bytes(BIO_new_mem_buf(content->signed_bytes, static_cast<int>(content->signed_size)));
  // Flags 0: the signer's chain is verified against store as well as the signature itself.
  if (PKCS7_verify(p7.get(), nullptr, store.get(), signed_bytes.get(), nullptr, 0) != 1)
    return std::unexpected("the signature does not verify: " + openssl_error());

  const X509_ALGOR* algorithm = nullptr;
  const ASN1_OCTET_STRING* signed_digest = nullptr;
  // The digest the signer vouched for and its algorithm, taken from the DigestInfo only after the
  // signature over them has verified.
  X509_SIG_get0(content->digest_info.get(), &algorithm, &signed_digest);
  const ASN1_OBJECT* algorithm_oid = nullptr;
  X509_ALGOR_get0(&algorithm_oid, nullptr, nullptr, algorithm);
  const int nid = OBJ_obj2nid(algorithm_oid);
  // Only SHA-256, SHA-384 and SHA-512 are accepted, so SHA-1 and MD5 image digests are refused.
  if (nid != NID_sha256 && nid != NID_sha384 && nid != NID_sha512)
    return std::unexpected(std::string("the image digest uses a weak or unknown algorithm"));
  const Bytes digest = image_digest(file, *layout, EVP_get_digestbynid(nid));
  // The length is compared first, so std::equal never reads past signed_digest's data.
  if (digest.size() != static_cast<std::size_t>(signed_digest->length) ||
      !std::equal(digest.begin(), digest.end(), signed_digest->data))
    return std::unexpected(std::string("the program was changed after it was signed"));
  return {};
}

}  // namespace marloch::platform
