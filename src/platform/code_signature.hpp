// Authenticode check of a Windows program before the update helper runs it.
#pragma once
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace marloch::platform {

// A program whose signature was checked, held so that the file started is the file checked: whoever
// can write its folder may replace or rewrite what lies at the path afterwards, and it is still the
// checked program that runs. Held from the check until it is destroyed.
class VerifiedProgram {
 public:
  // Opens `program` once and checks the signature of what was opened: it must be a PE file with a
  // valid Authenticode signature, the signed image digest matching the file, the signature
  // verifying, the signer's certificate chaining to a trusted root (the system store, which
  // OpenSSL's SSL_CERT_FILE and SSL_CERT_DIR can replace) and valid for code signing, and its
  // SHA-256 fingerprint equal to `publisher_sha256` (hex; case and colons ignored). Refused, with the
  // reason: a folder that is not this user's alone (check_private_folder), a link, anything but a
  // regular file, and a program without the publisher's valid signature.
  static std::expected<VerifiedProgram, std::string> open(const std::filesystem::path& program,
                                                          std::string_view publisher_sha256);

  // Starts the checked program with `arguments`, without a window of its own and without waiting,
  // as start_process would (a Windows program through `wine` when it is on PATH). Answers once the
  // process exists, or the system's error text.
  std::expected<void, std::string> start_hidden(const std::vector<std::string>& arguments) const;

  VerifiedProgram(VerifiedProgram&&) noexcept;
  VerifiedProgram& operator=(VerifiedProgram&&) noexcept;
  ~VerifiedProgram();

 private:
  struct Held;  // the platform's hold on the checked file
  explicit VerifiedProgram(std::unique_ptr<Held> held);
  std::unique_ptr<Held> held_;
};

}  // namespace marloch::platform
