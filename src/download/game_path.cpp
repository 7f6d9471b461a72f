#include "download/game_path.hpp"

#include <algorithm>
#include <string>

namespace marloch::download {

std::optional<std::filesystem::path> relative_game_path(std::string_view manifest_path) {
  std::string text(manifest_path);
  std::ranges::replace(text, '\\', '/');
  std::string_view trimmed = text;
  while (trimmed.starts_with('/')) trimmed.remove_prefix(1);
  std::filesystem::path relative(trimmed);
  if (relative.empty() || relative.has_root_path()) return std::nullopt;
  // A drive names another folder on Windows, whatever this platform makes of the name.
  auto is_letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (trimmed.size() >= 2 && is_letter(trimmed[0]) && trimmed[1] == ':') return std::nullopt;
  if (std::ranges::any_of(relative, [](const std::filesystem::path& part) { return part == ".."; })) {
    return std::nullopt;
  }
  return relative;
}

}  // namespace marloch::download
