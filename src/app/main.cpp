// The program entry: everything happens in run().
#include "app/run.hpp"

namespace {

int launcher_main() {
  return marloch::app::run();
}

}  // namespace

int main() {
  return launcher_main();
}
