#pragma once
#include "settings/settings.hpp"

namespace marloch::updater {

// The helper's entry: reads the command line, opens the window and answers the exit code (0 after
// the window closed, 101 when it could not be made). The installer must be signed by the publisher
// whose certificate has the SHA-256 fingerprint `settings.publisher`; the window is named after
// `settings.product_name`.
int updater_main(int argc, char** argv, const Settings& settings);

}  // namespace marloch::updater
