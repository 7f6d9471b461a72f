/*
 * Computes an MD5 digest with the system's CNG provider: update feeds bytes and hex_digest
 * finishes once, returning the digest as hex text. After any failure, or once finished, updates do
 * nothing and digests return nothing.
 */
#include "platform/md5.hpp"

#include <windows.h>

#include <bcrypt.h>

#include <algorithm>

#include "platform/text.hpp"

namespace marloch::platform {

// One hash object of the system's MD5 provider; `ok` turns false at the first failure.
struct Md5::State {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  bool ok = false;
  State() {
    // The hash is created only if the provider opened.
    ok = BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_MD5_ALGORITHM, nullptr, 0)) &&
         BCRYPT_SUCCESS(BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0));
  }
  ~State() {
    if (hash) BCryptDestroyHash(hash);
    if (algorithm) BCryptCloseAlgorithmProvider(algorithm, 0);
  }
};

Md5::Md5() : state_(std::make_unique<State>()) {}
Md5::Md5(Md5&&) noexcept = default;
Md5& Md5::operator=(Md5&&) noexcept = default;
Md5::~Md5() = default;

void Md5::update(std::span<const unsigned char> bytes) {
  while (state_->ok && !bytes.empty()) {
    // BCryptHashData takes a ULONG length, so 3 GiB goes as three calls of 2^30 bytes.
    const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(bytes.size(), 1u << 30));
    state_->ok = BCRYPT_SUCCESS(BCryptHashData(state_->hash, const_cast<PUCHAR>(bytes.data()), chunk, 0));
    bytes = bytes.subspan(chunk);
  }
}

std::optional<std::string> Md5::hex_digest() {
  unsigned char digest[16];
  if (!state_->ok || !BCRYPT_SUCCESS(BCryptFinishHash(state_->hash, digest, sizeof digest, 0)))
    return std::nullopt;
  // A finished hash cannot be fed or finished again.
  state_->ok = false;
  return lower_hex(digest);
}

}  // namespace marloch::platform
