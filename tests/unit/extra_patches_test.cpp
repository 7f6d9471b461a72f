/*
 * Checks the pass that looks through the game's Data folder and the folders directly under it for
 * archives, and moves into MarlochBackup those that are neither standard client archives nor
 * listed in the manifest. find_extra_patch_candidates lists what it finds, move_extra_patches
 * takes that list with the manifest and returns the names of the files it moved, and
 * manifest_path_set turns manifest paths into comparison keys. Each test builds a game folder in a
 * scratch directory, runs the pass, then checks what stayed, what the backup folder holds and
 * which names came back.
 */
#include "download/extra_patches.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../support/game_folder.hpp"
#include "../support/scratch_dir.hpp"
#include "platform/utf8_path.hpp"

namespace marloch::download {
namespace {

namespace fs = std::filesystem;
using test::game_folder;
using test::read_file;
using test::write_file;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAreArray;

// Creates any missing parent folders so that a nested path can be written in one call; only the
// file's presence matters to most tests, so they keep the default content.
void put(const fs::path& file, std::string_view content = "mpq") {
  fs::create_directories(file.parent_path());
  write_file(file, content);
}

TEST(ManifestPathSet, NormalisesSeparatorsLeadingSlashesAndCase) {
  // Backslashes become slashes, leading slashes are dropped and letters are lower-cased, non-ASCII
  // ones too: the first and third entries both give data/enus/patch-enus-4.mpq, so three entries
  // make two keys.
  auto keys = manifest_path_set({{"\\Data\\enUS\\Patch-enUS-4.MPQ", "u", 1, std::nullopt},
                                 {"//Data/ÄPFEL.mpq", "u", 1, std::nullopt},
                                 {"data/enus/patch-enus-4.mpq", "u", 1, std::nullopt}});
  EXPECT_EQ(keys, (ManifestPathSet{"data/enus/patch-enus-4.mpq", "data/äpfel.mpq"}));
}

TEST(MoveExtraPatches, MovesOnlyWhatIsNeitherStandardNorListed) {
  struct Case {
    const char* path;  // under the game folder
    bool moved;
  };
  const Case cases[] = {
      // Standard client archives stay whatever the manifest says.
      {"Data/COMMON-2.MPQ", false},
      {"Data/lichking.mpq", false},
      {"Data/enUS/patch-enUS-2.mpq", false},
      {"Data/enUS/patch-enUS-3.MPQ", false},
      {"Data/enUS/Patch-enUS.mpq", false},
      {"Data/enGB/locale-enGB.mpq", false},
      {"Data/xyz/speech-anything.mpq", false},
      {"Data/xyz/Expansion-Speech-x.mpq", false},
      // Not standard where they lie.
      {"Data/enUS/patch-enUS-4.mpq", true},
      {"Data/enUS/patch-en1s.mpq", true},
      {"Data/enUS/patch-enus-2x.mpq", true},
      {"Data/enUS/patch-enÜs.mpq", true},
      {"Data/enUS/patch.mpq", true},
      {"Data/locale-enUS.mpq", true},
      {"Data/patch-enus.mpq", true},
      {"Data/Patch-Z.MPQ", true},
      {"Data/old.mpq/inside.mpq", true},  // a folder named like an archive is walked as a folder
      // Listed in the manifest (in another spelling) and so kept.
      {"Data/enGB/patch-enGB-4.mpq", false},
      {"Data/enGB/Äpfel.MPQ", false},
      // Never examined or never touched.
      {"Data/enUS/Sub/deep.mpq", false},
      {"Data/readme.txt", false},
      {"Data/patch.mpq.bak", false},
      {"Data/noext", false},
      {"Other/x.mpq", false},
  };
  test::ScratchDir game;
  for (const Case& c : cases) put(game.path() / platform::path_from_utf8(c.path));
  // Both entries spell enGB files with another case and other separators than the files on disk,
  // so keeping those files shows that the manifest is matched through the normalised keys.
  const std::vector<PatchFile> manifest = {{"\\DATA\\ENGB\\PATCH-ENGB-4.MPQ", "u", 1, std::nullopt},
                                           {"/Data/engb/äpfel.mpq", "u", 1, std::nullopt}};
  // "DATA" differs from the folder's spelling only in case; keys compare lower-cased.
  std::vector<std::string> moved = move_extra_patches(
      game_folder(game.path()), find_extra_patch_candidates(game_folder(game.path())), manifest);

  std::vector<std::string> expected;
  // A moved file must be gone from its place and present in MarlochBackup under its bare file
  // name; the moved names here are all distinct, so no numbered name is expected.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    fs::path name = platform::path_from_utf8(c.path).filename();
    EXPECT_EQ(fs::exists(game.path() / platform::path_from_utf8(c.path)), !c.moved);
    if (c.moved) {
      EXPECT_TRUE(fs::exists(game / "MarlochBackup" / name));
      expected.push_back(platform::path_text(name));
    }
  }
  // Only the set of returned names is fixed, not the order in which they were found.
  EXPECT_THAT(moved, UnorderedElementsAreArray(expected));
}

TEST(MoveExtraPatches, NeverOverwritesAnEarlierBackup) {
  test::ScratchDir game;
  // Two earlier backups already hold the plain name and the (2) name, so the two new archives of
  // that name must go to (3) and (4); which one gets which is left open, so the contents are
  // compared unordered.
  put(game / "MarlochBackup" / "Patch-Z.MPQ", "from an earlier check");
  put(game / "MarlochBackup" / "Patch-Z (2).MPQ", "also earlier");
  put(game / "Data" / "Patch-Z.MPQ", "top");
  put(game / "Data" / "enUS" / "Patch-Z.MPQ", "locale");

  std::vector<std::string> moved =
      move_extra_patches(game_folder(game.path()), find_extra_patch_candidates(game_folder(game.path())), {});

  EXPECT_THAT(moved, ElementsAre("Patch-Z.MPQ", "Patch-Z.MPQ"));  // each archive's own name
  EXPECT_EQ(read_file(game / "MarlochBackup" / "Patch-Z.MPQ"), "from an earlier check");
  EXPECT_EQ(read_file(game / "MarlochBackup" / "Patch-Z (2).MPQ"), "also earlier");
  std::vector<std::string> contents = {read_file(game / "MarlochBackup" / "Patch-Z (3).MPQ"),
                                       read_file(game / "MarlochBackup" / "Patch-Z (4).MPQ")};
  EXPECT_THAT(contents, UnorderedElementsAreArray({"top", "locale"}));
  EXPECT_FALSE(fs::exists(game / "Data" / "Patch-Z.MPQ"));
  EXPECT_FALSE(fs::exists(game / "Data" / "enUS" / "Patch-Z.MPQ"));
}

TEST(MoveExtraPatches, CreatesNoBackupFolderWhenNothingMoves) {
  test::ScratchDir game;
  put(game / "Data" / "common.mpq");
  put(game / "Data" / "listed.mpq");
  // common.mpq counts as standard and listed.mpq is in the manifest, so nothing qualifies; a game
  // folder that does not exist also gives an empty list.
  EXPECT_TRUE(move_extra_patches(game_folder(game.path()),
                                 find_extra_patch_candidates(game_folder(game.path())),
                                 {{"data/listed.mpq", "u", 1, std::nullopt}})
                  .empty());
  EXPECT_TRUE(move_extra_patches(game_folder(game / "missing"),
                                 find_extra_patch_candidates(game_folder(game / "missing")), {})
                  .empty());
  // The backup folder is made only when a file is actually moved.
  EXPECT_FALSE(fs::exists(game / "MarlochBackup"));
  EXPECT_TRUE(fs::exists(game / "Data" / "listed.mpq"));
}

#ifndef _WIN32  // links that any user can make
// In a game folder that another user may write, links of theirs must not make the check move an
// archive out of a folder elsewhere, or into one. Links that stay inside are followed.
TEST(MoveExtraPatches, FoldersThatALinkPutsOutsideTheGameFolderAreLeftAlone) {
  // Each case links one folder of the game to a folder beside it that holds a non-standard
  // archive, which the pass would move if it followed the link.
  struct Case {
    const char* name;
    const char* link;   // under the game folder, to the folder "elsewhere" beside it
    bool inside_moved;  // whether Data/enUS/extra.mpq, inside the game folder, is moved
  };
  const Case cases[] = {
      {"a locale folder", "Data/xxXX", true},
      {"Data itself", "Data", false},
      {"the backup folder", "MarlochBackup", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ScratchDir dir;
    const fs::path game = dir / "game";
    put(dir / "elsewhere" / "private.mpq", "private");
    // When Data itself is the link, no real Data folder can exist, so the inside archive is not
    // made and nothing should move.
    if (std::string_view(c.link) == "Data") {
      fs::create_directories(game);
    } else {
      put(game / "Data" / "enUS" / "extra.mpq", "extra");
      fs::create_directories(game / "Data");
    }
    fs::create_directory_symlink(dir / "elsewhere", game / platform::path_from_utf8(c.link));

    std::vector<std::string> moved =
        move_extra_patches(game_folder(game), find_extra_patch_candidates(game_folder(game)), {});

    EXPECT_EQ(read_file(dir / "elsewhere" / "private.mpq"), "private");
    // elsewhere still holds only its own file, so no backup was written through a MarlochBackup
    // link either.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "elsewhere"), {}), 1) << "nothing moved in";
    if (c.inside_moved) {
      EXPECT_THAT(moved, ElementsAre("extra.mpq"));
      EXPECT_EQ(read_file(game / "MarlochBackup" / "extra.mpq"), "extra");
    } else {
      EXPECT_TRUE(moved.empty());
    }
  }

  // Links that end inside the game folder are followed: enUS under Data leads into Locales, and
  // the backup folder leads to Backups, so the archive is moved and lands in Backups.
  test::ScratchDir game;
  put(game / "Locales" / "enUS" / "extra.mpq", "extra");
  fs::create_directory(game / "Data");
  fs::create_directory_symlink(game / "Locales" / "enUS", game / "Data" / "enUS");
  fs::create_directory(game / "Backups");
  fs::create_directory_symlink(game / "Backups", game / "MarlochBackup");
  EXPECT_THAT(
      move_extra_patches(game_folder(game.path()), find_extra_patch_candidates(game_folder(game.path())), {}),
      ElementsAre("extra.mpq"));
  EXPECT_EQ(read_file(game / "Backups" / "extra.mpq"), "extra");
}
#endif

}  // namespace
}  // namespace marloch::download
