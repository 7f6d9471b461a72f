// The program entry: everything happens in run().
#include "lib/run.hpp"

namespace {

int launcher_main() {
  return marloch::lib::run();
}

}  // namespace

int main() {
  return launcher_main();
}
