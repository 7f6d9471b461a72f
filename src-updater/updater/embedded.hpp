// Files built into the program.
#pragma once
#include <span>

namespace marloch::updater {

// The TrueType font registered as "segoe" (DejaVu Sans from Debian's fonts-dejavu-core).
std::span<const unsigned char> embedded_font();
// The goblin artwork, a 202 x 230 RGBA PNG.
std::span<const unsigned char> embedded_image();

}  // namespace marloch::updater
