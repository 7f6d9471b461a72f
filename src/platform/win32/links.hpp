// Which reparse points are links. Only one that names another file (a symbolic link, a junction)
// leads elsewhere; OneDrive's files, compressed (WOF) and deduplicated files are reparse points
// too, but are the files themselves, and refusing them would refuse the player's own files.
#pragma once
#include <cstdint>

namespace marloch::platform::win32 {

// Whether a reparse point with this tag names another file.
bool is_link_tag(std::uint32_t reparse_tag);

// Whether the entry at `name` itself (not followed), whose attributes are `attributes`, is a link.
// A reparse point whose tag cannot be read counts as one.
bool is_link_entry(const wchar_t* name, std::uint32_t attributes);

}  // namespace marloch::platform::win32
