// marloch-updater: shows the update's progress, runs the downloaded installer silently once its
// Authenticode signature proves it the publisher's, deletes it and starts the launcher again.
// Command line, window (GLFW + OpenGL 3 + Dear ImGui), fonts, image, frame logic, screens; on Windows
// also its version resource and asInvoker manifest (resources/).
#include "settings/settings.hpp"
#include "updater/updater_main.hpp"

int main(int argc, char** argv) {
  return marloch::updater::updater_main(argc, argv, marloch::built_in_settings());
}
