// The program entry: everything happens in run().
#include "app/run.hpp"

namespace {

[[noreturn]] void launcher_main() {
  marloch::app::run();
}

}  // namespace

int main() {
  launcher_main();
}
