// The Authenticode check on a program's bytes, for the Linux side's VerifiedProgram, which checks
// the copy it holds rather than the file at a path.
#pragma once
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace marloch::platform {

// The signature check of VerifiedProgram::open (code_signature.hpp) on the whole content of a program.
std::expected<void, std::string> check_publisher_signature_of(std::span<const unsigned char> program,
                                                              std::string_view publisher_sha256);

}  // namespace marloch::platform
