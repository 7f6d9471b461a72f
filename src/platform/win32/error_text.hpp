// How a Windows error code becomes the text after "Windows error: ". The lookup and the wording are
// apart, so that the wording can be tested with any answer of FormatMessageW (wine's messages
// differ from Windows' own).
#pragma once
#include <cstdint>
#include <expected>
#include <string>

namespace marloch::platform::win32 {

// The system's message for the code, as FormatMessageW answers it (the NT facility's codes from
// ntdll.dll's table), or the error FormatMessageW left.
std::expected<std::wstring, std::uint32_t> system_message(std::int32_t code);

// The message without trailing white space and line breaks, then " (os error N)"; without a
// message, "OS Error N (FormatMessageW() returned error M)" in its place.
std::string error_description(std::int32_t code, const std::expected<std::wstring, std::uint32_t>& message);

}  // namespace marloch::platform::win32
