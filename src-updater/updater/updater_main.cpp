/*
 * Connects the real desktop to the updater window: it takes the arguments from the platform layer,
 * gives the publisher fingerprint to DesktopSystem, and passes the installer path from the
 * platform's known folders.
 */
#include "updater/updater_main.hpp"

#include "platform/known_folders.hpp"
#include "platform/own_executable.hpp"
#include "updater/command_line.hpp"
#include "updater/desktop_system.hpp"
#include "updater/window.hpp"

namespace marloch::updater {

int updater_main(int argc, char** argv, std::string_view publisher_sha256) {
  const UpdaterOptions options = parse_command_line(platform::own_arguments(argc, argv));
  DesktopSystem system(publisher_sha256);
  return run_updater_window(options, platform::pending_installer_path(), system);
}

}  // namespace marloch::updater
