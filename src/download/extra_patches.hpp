// Moving archives that neither belong to the game client nor to the patch manifest out of the
// game's Data folder into MarlochBackup, before the folder is compared with the manifest.
#pragma once
#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "download/game_path.hpp"
#include "download/records.hpp"

namespace marloch::download {

// The client's own archives directly in Data, lower-cased.
inline constexpr std::array<std::string_view, 7> client_base_archives = {
    "common.mpq", "common-2.mpq", "expansion.mpq", "lichking.mpq", "patch.mpq", "patch-2.mpq", "patch-3.mpq"};

// Manifest keys: each entry's path with "/" separators, no leading "/", fully lower-cased.
using ManifestPathSet = std::unordered_set<std::string>;

ManifestPathSet manifest_path_set(const std::vector<PatchFile>& manifest);

// An archive in Data or in a folder directly under it that is not one of the client's own.
struct ExtraPatchCandidate {
  std::filesystem::path file;
  std::filesystem::path relative;  // under the game folder
};

// The archives move_extra_patches looks up in the manifest, found by listing the folders (all
// listings are taken before anything moves, so that moving never disturbs a walk). Data, a folder
// in it or MarlochBackup that a link puts outside the game folder is left alone.
std::vector<ExtraPatchCandidate> find_extra_patch_candidates(const GameFolder& game);
// Moves every candidate that the manifest does not list (one whose key is not in the manifest) to
// MarlochBackup; answers the moved file names in the order of the moves. Never fails: what cannot
// be moved is left where it is. Nothing in MarlochBackup is ever replaced: a name taken there is
// moved under the first free name "Name (2).ext", "Name (3).ext", ...
std::vector<std::string> move_extra_patches(const GameFolder& game,
                                            const std::vector<ExtraPatchCandidate>& candidates,
                                            const std::vector<PatchFile>& manifest);

}  // namespace marloch::download
