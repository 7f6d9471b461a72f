// The update helper with the publisher's fingerprint taken from the command line instead of the
// built-in setting, so tests and benchmarks can run it on an installer signed by a test CA:
//   marloch-updater-dev PUBLISHER-SHA256 [the helper's own arguments]
#include <cstdio>

#include "updater/updater_main.hpp"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(
        stderr,
        "usage: marloch-updater-dev PUBLISHER-SHA256 [--exe PATH] [--current-version V] [--new-version V]\n");
    return 2;
  }
  marloch::Settings settings = marloch::built_in_settings();
  settings.publisher = argv[1];
  // The fingerprint takes the place of the program name, so the helper reads only what follows.
  return marloch::updater::updater_main(argc - 1, argv + 1, settings);
}
