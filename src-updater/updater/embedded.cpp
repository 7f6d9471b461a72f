#include "updater/embedded.hpp"

// The build passes the two files' paths; .incbin keeps them out of the compiler's way. The PE
// assembler has no section stack: the compiler names its own section again before its next output.
// clang-format off
#ifdef _WIN32
#define MARLOCH_READ_ONLY_SECTION ".section .rdata,\"dr\"\n"
#define MARLOCH_PREVIOUS_SECTION ".text\n"
#else
#define MARLOCH_READ_ONLY_SECTION ".pushsection .rodata\n"
#define MARLOCH_PREVIOUS_SECTION ".popsection\n"
#endif
#define MARLOCH_EMBED(name, path)                          \
  asm(MARLOCH_READ_ONLY_SECTION                            \
      ".balign 16\n"                                       \
      ".globl " #name "_begin\n" #name "_begin:\n"         \
      ".incbin \"" path "\"\n"                             \
      ".globl " #name "_end\n" #name "_end:\n"             \
      MARLOCH_PREVIOUS_SECTION);                           \
  extern "C" const unsigned char name##_begin[];           \
  extern "C" const unsigned char name##_end[];
// clang-format on

MARLOCH_EMBED(marloch_updater_font, MARLOCH_UPDATER_FONT_FILE)
MARLOCH_EMBED(marloch_updater_image, MARLOCH_UPDATER_IMAGE_FILE)

namespace marloch::updater {

std::span<const unsigned char> embedded_font() {
  return {marloch_updater_font_begin, marloch_updater_font_end};
}
std::span<const unsigned char> embedded_image() {
  return {marloch_updater_image_begin, marloch_updater_image_end};
}

}  // namespace marloch::updater
