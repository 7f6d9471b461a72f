/*
 * Computes MD5 digests with OpenSSL's EVP interface behind Md5's private State. Its ok flag turns
 * false on the first failed step or once the digest is taken; from then on update does nothing and
 * hex_digest answers nothing.
 */
#include "platform/md5.hpp"

#include <openssl/evp.h>

#include "platform/text.hpp"

namespace marloch::platform {

struct Md5::State {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  // Declared after ctx, so it is initialised only once ctx exists.
  bool ok = ctx && EVP_DigestInit_ex(ctx, EVP_md5(), nullptr) == 1;
  ~State() { EVP_MD_CTX_free(ctx); }
};

Md5::Md5() : state_(std::make_unique<State>()) {}
Md5::Md5(Md5&&) noexcept = default;
Md5& Md5::operator=(Md5&&) noexcept = default;
Md5::~Md5() = default;

void Md5::update(std::span<const unsigned char> bytes) {
  if (state_->ok) state_->ok = EVP_DigestUpdate(state_->ctx, bytes.data(), bytes.size()) == 1;
}

std::optional<std::string> Md5::hex_digest() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (!state_->ok || EVP_DigestFinal_ex(state_->ctx, digest, &size) != 1) return std::nullopt;
  state_->ok = false;
  return lower_hex(std::span(digest, size));
}

}  // namespace marloch::platform
