/*
 * Prints to stderr that the window is not built yet, and exits with code 1.
 */
#include "lib/run.hpp"

#include <cstdio>

namespace marloch::lib {

int run() {
  std::fputs(
      "marloch-launcher: the launcher window is not built yet.\n"
      "Every command can be run headless with build/bin/marloch-invoke COMMAND [JSON-ARGS].\n",
      stderr);
  return 1;
}

}  // namespace marloch::lib
