// The Windows libstb holds stb_image alone (scripts/windows-deps): the PNG writer that the update
// helper's start test uses is compiled here.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
