// UTF-8 text to and from the UTF-16 form that the wide Windows calls take.
#pragma once
#include <string>
#include <string_view>

#include "platform/text.hpp"

namespace marloch::platform::win32 {

inline std::wstring wide(std::string_view utf8) {
  const std::u16string units = utf8_to_utf16(utf8);
  return std::wstring(units.begin(), units.end());
}

inline std::string narrow(std::wstring_view units) {
  return utf16_to_utf8(std::u16string(units.begin(), units.end()));
}

}  // namespace marloch::platform::win32
