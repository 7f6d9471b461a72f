#include "platform/process.hpp"

#include <unistd.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "../support/recording_program.hpp"
#include "../support/scratch_dir.hpp"

namespace marloch::platform {
namespace {

using test::ScratchDir;

// Sets PATH for one test and puts the old value back.
class ScopedPath {
 public:
  explicit ScopedPath(const std::string& value) : old_(std::getenv("PATH") ? std::getenv("PATH") : "") {
    setenv("PATH", value.c_str(), 1);
  }
  ~ScopedPath() { setenv("PATH", old_.c_str(), 1); }

 private:
  std::string old_;
};

TEST(StartProcess, PassesArgumentsWholeAndRunsInTheWorkingFolder) {
  ScratchDir dir;
  std::filesystem::create_directory(dir / "game folder");
  const auto record = test::write_recording_program(dir / "game folder" / "game");
  auto started = start_process(dir / "game folder" / "game", {"-realmlist", "logon.example", "two words", ""},
                               dir / "game folder");
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(test::wait_for_record(record),
            (dir / "game folder").string() + "\n-realmlist\nlogon.example\ntwo words\n\n");
}

TEST(StartProcess, RelativeProgramIsFoundFromOurFolderNotTheWorkingFolder) {
  ScratchDir dir;
  std::filesystem::create_directory(dir / "game");
  const auto record = test::write_recording_program(dir / "game" / "run");
  std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  auto started = start_process("game/run", {}, std::filesystem::path("game"));
  std::filesystem::current_path(before);
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(test::wait_for_record(record), (dir / "game").string() + "\n");
}

TEST(StartProcess, WithoutWorkingFolderTheChildRunsInOurs) {
  ScratchDir dir;
  const auto record = test::write_recording_program(dir / "tool");
  ASSERT_TRUE(start_process(dir / "tool", {"x"}, std::nullopt));
  EXPECT_EQ(test::wait_for_record(record), std::filesystem::current_path().string() + "\nx\n");
}

TEST(StartProcess, FailuresAnswerTheSystemText) {
  ScratchDir dir;
  std::filesystem::create_directory(dir / "folder");
  const auto record = test::write_recording_program(dir / "tool");
  struct Case {
    std::filesystem::path program;
    std::optional<std::filesystem::path> working_dir;
    std::string_view text;
  };
  const Case cases[] = {
      {dir / "missing", std::nullopt, "No such file or directory (os error 2)"},
      {dir / "folder", std::nullopt, "Permission denied (os error 13)"},
      {dir / "tool", dir / "no such folder", "No such file or directory (os error 2)"},
  };
  for (const Case& c : cases) {
    auto started = start_process(c.program, {}, c.working_dir);
    ASSERT_FALSE(started) << c.program;
    EXPECT_EQ(started.error(), c.text) << c.program;
  }
  EXPECT_FALSE(std::filesystem::exists(record));
}

TEST(StartProcess, WindowsProgramGoesThroughWineWhenWineIsOnPath) {
  ScratchDir dir;
  std::filesystem::create_directory(dir / "bin");
  std::filesystem::create_directory(dir / "game");
  const auto record = test::write_recording_program(dir / "bin" / "wine");
  test::write_file(dir / "game" / "WoW.exe", "MZ not a real program");
  ScopedPath path((dir / "bin").string() + ":/usr/bin:/bin");
  auto started = start_process(dir / "game" / "WoW.exe", {"-windowed"}, dir / "game");
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(test::wait_for_record(record),
            (dir / "game").string() + "\n" + (dir / "game" / "WoW.exe").string() + "\n-windowed\n");
}

TEST(StartProcess, WindowsProgramWithoutWineIsRefusedByTheSystem) {
  ScratchDir dir;
  test::write_file(dir / "WoW.exe", std::string("MZ\x90\x00", 4));
  chmod((dir / "WoW.exe").c_str(), 0755);
  ScopedPath path((dir / "empty").string());
  auto started = start_process(dir / "WoW.exe", {}, std::nullopt);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "Exec format error (os error 8)");
}

}  // namespace
}  // namespace marloch::platform
