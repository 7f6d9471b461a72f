// The walk of stays_inside: the same on every system; resolving and comparing are the system's.
#include <vector>

#include "platform/resolved_folder.hpp"

namespace marloch::platform {

std::expected<bool, OsError> stays_inside(const std::filesystem::path& root,
                                          const std::filesystem::path& relative_folder) {
  auto inside = resolved_folder(root);
  if (!inside) return std::unexpected(inside.error());
  // Without the root nothing below it exists yet: every folder on the way is made anew, inside.
  if (!*inside) return true;

  std::vector<std::filesystem::path> folders;
  std::filesystem::path folder = root;
  for (const auto& part : relative_folder) {
    if (part.empty() || part == ".") continue;
    folder /= part;
    folders.push_back(folder);
  }
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
    auto found = resolved_folder(*it);
    if (!found) return std::unexpected(found.error());
    if (!*found) continue;  // made anew below the deepest one that exists
    return lies_within(**found, **inside);
  }
  return true;
}

}  // namespace marloch::platform
