// Paths to and from UTF-8 text. Our code holds text as UTF-8; the system's path form is bytes on
// Linux and UTF-16 on Windows, where std::filesystem would convert a std::string through the ANSI
// code page and lose every character outside it. Make paths from text and text from paths only here.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace marloch::platform {

// The path that UTF-8 text names. On Windows an invalid sequence becomes U+FFFD (no file can hold
// one in its name); on Linux the bytes are the name, whatever they are.
std::filesystem::path path_from_utf8(std::string_view utf8);

// A path as text: its bytes as UTF-8 (Linux) or its UTF-16 form converted (Windows), each invalid
// sequence or unpaired surrogate replaced by U+FFFD, exactly as given otherwise (no normalisation).
std::string path_text(const std::filesystem::path& path);

// Appends UTF-8 text to a path's system form, converted as path_from_utf8 converts it; for joining
// many paths without taking each apart.
void append_utf8(std::filesystem::path::string_type& native, std::string_view utf8);

}  // namespace marloch::platform
