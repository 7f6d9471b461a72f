// The program entry (launcher_main): everything happens in run().
#include "lib/run.hpp"

int main() { return marloch::lib::run(); }
