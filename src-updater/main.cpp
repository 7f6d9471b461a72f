// marloch-updater: shows the update's progress, runs the downloaded installer silently, deletes it
// and starts the launcher again.
#include "settings/settings.hpp"
#include "updater/updater_main.hpp"

int main(int argc, char** argv) {
  return marloch::updater::updater_main(argc, argv, marloch::built_in_settings().publisher);
}
