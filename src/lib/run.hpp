#pragma once

namespace marloch::lib {

// Builds the application and runs it until it exits; returns the exit code.
int run();

}  // namespace marloch::lib
