#pragma once
#include <string_view>

namespace marloch::updater {

// The helper's entry: reads the command line, opens the window and answers the exit code (0 after
// the window closed, 101 when it could not be made). The installer must be signed by the publisher
// whose certificate has the SHA-256 fingerprint `publisher_sha256`.
int updater_main(int argc, char** argv, std::string_view publisher_sha256);

}  // namespace marloch::updater
