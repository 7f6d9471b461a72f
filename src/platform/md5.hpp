// MD5 digests of file contents (the content server's fingerprints), through the system's library.
#pragma once
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace marloch::platform {

class Md5 {
 public:
  Md5();
  Md5(Md5&&) noexcept;
  Md5& operator=(Md5&&) noexcept;
  ~Md5();

  void update(std::span<const unsigned char> bytes);
  // The lowercase hexadecimal digest of everything given; nothing when the library failed. Ends the
  // digest: call it once.
  std::optional<std::string> hex_digest();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace marloch::platform
