/*
 * Builds the installer's path under the per-user local data folder.
 */
#include "platform/known_folders.hpp"

namespace marloch::platform {

std::filesystem::path pending_installer_path() {
  return local_app_data_dir() / "Marloch Launcher" / "pending-update.exe";
}

}  // namespace marloch::platform
