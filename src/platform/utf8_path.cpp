/*
 * Converts between UTF-8 text and the system's path form. The three templates choose at compile
 * time, from the path string's character type, between a UTF-16 conversion (wchar_t) and the bytes
 * as they are, and the public functions pass std::filesystem::path's string_type to them.
 */
#include "platform/utf8_path.hpp"

#include <type_traits>

#include "platform/text.hpp"

namespace marloch::platform {
namespace {

// UTF-16 paths (Windows) or byte paths, chosen by the path type, not by the preprocessor.
template <typename Native>
Native native_from_utf8(std::string_view utf8) {
  if constexpr (std::is_same_v<typename Native::value_type, wchar_t>) {
    const std::u16string units = utf8_to_utf16(utf8);
    // Each UTF-16 unit becomes one wchar_t, so surrogate pairs pass through unchanged.
    return Native(units.begin(), units.end());
  } else {
    return Native(utf8);
  }
}

template <typename Native>
void append_native(Native& native, std::string_view utf8) {
  if constexpr (std::is_same_v<typename Native::value_type, wchar_t>) {
    // The text is converted on its own first and then concatenated, so a conversion never starts
    // partway through the existing path.
    native += native_from_utf8<Native>(utf8);
  } else {
    native.append(utf8);
  }
}

template <typename Native>
std::string text_from_native(const Native& native) {
  if constexpr (std::is_same_v<typename Native::value_type, wchar_t>) {
    return utf16_to_utf8(std::u16string(native.begin(), native.end()));
  } else {
    // Byte paths need not be UTF-8, so each invalid sequence becomes U+FFFD.
    return replace_invalid_utf8(native);
  }
}

}  // namespace

std::filesystem::path path_from_utf8(std::string_view utf8) {
  return std::filesystem::path(native_from_utf8<std::filesystem::path::string_type>(utf8));
}

void append_utf8(std::filesystem::path::string_type& native, std::string_view utf8) {
  append_native(native, utf8);
}

std::string path_text(const std::filesystem::path& path) {
  return text_from_native(path.native());
}

}  // namespace marloch::platform
