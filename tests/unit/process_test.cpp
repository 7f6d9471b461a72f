/*
 * Starts a recording program through start_process and checks what it recorded. As the expected
 * strings show, the record begins with the child's working folder and then has one line per
 * argument. Failure cases compare the error text with system_error_text, which takes a POSIX text
 * and a Windows error code. The platform-specific tests pass held handle or descriptor numbers in
 * MARLOCH_PROBE_HANDLE and check that the child did not get them. On non-Windows systems, the last
 * two tests cover an .exe started through a wine found on PATH, or refused by the system.
 */
#include "platform/process.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#endif

#include <gtest/gtest.h>

#include <cstdint>

#include "../support/recording_program.hpp"
#include "../support/scoped_env.hpp"
#include "../support/scratch_dir.hpp"
#include "../support/system_error_text.hpp"
#include "../support/wine.hpp"
#include "platform/utf8_path.hpp"

namespace marloch::platform {
namespace {

using test::ScratchDir;
using test::system_error_text;
namespace windows_error = test::windows_error;

TEST(StartProcess, PassesArgumentsWholeAndRunsInTheWorkingFolder) {
  ScratchDir dir;
  std::filesystem::create_directory(dir / "game folder");
  const auto record = test::write_recording_program(dir / "game folder" / "game");
  // The arguments "two words" and "" check that each arrives whole: the space does not split one,
  // and the empty one still gives its own empty line, so the expected record ends in two newlines.
  auto started = start_process(dir / "game folder" / "game", {"-realmlist", "logon.example", "two words", ""},
                               dir / "game folder");
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(test::wait_for_record(record),
            path_text(dir / "game folder") + "\n-realmlist\nlogon.example\ntwo words\n\n");
}

TEST(StartProcess, RelativeProgramIsFoundFromOurFolderNotTheWorkingFolder) {
  ScratchDir dir;
  std::filesystem::create_directory(dir / "game");
  const auto record = test::write_recording_program(dir / "game" / "run");
  std::filesystem::path before = std::filesystem::current_path();
  // The current folder is switched so that both "game/run" and "game" are relative. It is put back
  // before any ASSERT, because a failed ASSERT returns early and would leave later tests running
  // in the scratch folder.
  std::filesystem::current_path(dir.path());
  auto started = start_process("game/run", {}, std::filesystem::path("game"));
  std::filesystem::current_path(before);
  ASSERT_TRUE(started) << started.error();
  // The program was found at dir/game/run, not dir/game/game/run, and the record names dir/game.
  // So both relative paths were taken from the folder we were in.
  EXPECT_EQ(test::wait_for_record(record), path_text(dir / "game") + "\n");
}

TEST(StartProcess, WithoutWorkingFolderTheChildRunsInOurs) {
  ScratchDir dir;
  const auto record = test::write_recording_program(dir / "tool");
  ASSERT_TRUE(start_process(dir / "tool", {"x"}, std::nullopt));
  EXPECT_EQ(test::wait_for_record(record), path_text(std::filesystem::current_path()) + "\nx\n");
}

TEST(StartProcess, FailuresAnswerTheSystemText) {
  ScratchDir dir;
  std::filesystem::create_directory(dir / "folder");
  const auto record = test::write_recording_program(dir / "tool");
  struct Case {
    std::filesystem::path program;
    std::optional<std::filesystem::path> working_dir;
    std::string text;
  };
  const Case cases[] = {
      {dir / "missing", std::nullopt,
       system_error_text("No such file or directory (os error 2)", windows_error::file_not_found)},
      {dir / "folder", std::nullopt,
       system_error_text("Permission denied (os error 13)", windows_error::access_denied)},
      {dir / "tool", dir / "no such folder",
       system_error_text("No such file or directory (os error 2)", windows_error::directory)},
  };
  for (const Case& c : cases) {
    // wine answers a folder with "invalid handle" (error 6).
    if (test::under_wine() && c.program == dir / "folder") continue;
    auto started = start_process(c.program, {}, c.working_dir);
    ASSERT_FALSE(started) << c.program;
    EXPECT_EQ(started.error(), c.text) << c.program;
  }
  // The third case names a real recording program, so the absent record shows that the missing
  // working folder stopped the start before that program ran.
  EXPECT_FALSE(std::filesystem::exists(record));
}

#ifdef _WIN32
// A handle another thread holds open as the child starts (a socket, say: Winsock makes them all
// inheritable) stays ours: the child would keep the file or connection open for as long as it runs.
TEST(StartProcess, NoInheritableHandleOfOursReachesTheChild) {
  ScratchDir dir;
  const auto record = test::write_recording_program(dir / "game");
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE held = CreateFileW((dir / "held").c_str(), GENERIC_WRITE, 0, &inheritable, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  std::optional<std::string> text;
  {
    // The handle's number reaches the child through the environment only inside this block, and
    // the block ends before the handle is closed.
    test::ScopedEnv probe("MARLOCH_PROBE_HANDLE", std::to_string(reinterpret_cast<std::uintptr_t>(held)));
    ASSERT_TRUE(start_process(dir / "game", {"x"}, std::nullopt));
    text = test::wait_for_record(record);
  }
  CloseHandle(held);
  ASSERT_TRUE(text);
  // The record may hold more than the folder and argument lines, but none of it may mention the
  // held file.
  EXPECT_TRUE(text->starts_with(path_text(std::filesystem::current_path()) + "\nx\n")) << *text;
  EXPECT_EQ(text->find("held"), std::string::npos) << *text;
}
#else
// A descriptor another thread holds open without close-on-exec as the child starts (a socket, say)
// stays ours, at whatever number: the child would keep the file or connection open for as long as it
// runs.
TEST(StartProcess, NoDescriptorOfOursBeyondTheStandardStreamsReachesTheChild) {
  ScratchDir dir;
  const auto record = test::write_recording_program(dir / "game");
  // Opened without O_CLOEXEC, so nothing but start_process can keep it from the child.
  const int held = ::open((dir / "held").c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(held, 0);
  // dup2 makes a second copy at descriptor 1000, also without close-on-exec, so a high number is
  // covered as well as a low one.
  const int high = ::dup2(held, 1000);
  ASSERT_EQ(high, 1000);
  std::optional<std::string> text;
  {
    test::ScopedEnv probe("MARLOCH_PROBE_HANDLE", fmt::format("{} {}", held, high));
    ASSERT_TRUE(start_process(dir / "game", {"x"}, std::nullopt));
    text = test::wait_for_record(record);
  }
  ::close(high);
  ::close(held);
  // Each of the two probed descriptors gives one "-" line after the argument lines.
  EXPECT_EQ(text, path_text(std::filesystem::current_path()) + "\nx\n-\n-\n");
}
#endif

#ifndef _WIN32  // on Linux only: a Windows program is started through wine
TEST(StartProcess, WindowsProgramGoesThroughWineWhenWineIsOnPath) {
  ScratchDir dir;
  std::filesystem::create_directory(dir / "bin");
  std::filesystem::create_directory(dir / "game");
  const auto record = test::write_recording_program(dir / "bin" / "wine");
  test::write_file(dir / "game" / "WoW.exe", "MZ not a real program");
  // The scratch bin folder, where the recording program is named wine, comes ahead of the system
  // folders on PATH.
  const test::ScopedEnv path("PATH", (dir / "bin").string() + ":/usr/bin:/bin");
  auto started = start_process(dir / "game" / "WoW.exe", {"-windowed"}, dir / "game");
  ASSERT_TRUE(started) << started.error();
  // Wine ran in the working folder and got the full .exe path as its first argument, followed by
  // the program's own arguments.
  EXPECT_EQ(test::wait_for_record(record),
            (dir / "game").string() + "\n" + (dir / "game" / "WoW.exe").string() + "\n-windowed\n");
}

TEST(StartProcess, WindowsProgramWithoutWineIsRefusedByTheSystem) {
  ScratchDir dir;
  test::write_file(dir / "WoW.exe", std::string("MZ\x90\x00", 4));
  // The executable bits are set so that the refusal comes from the file's format, not from a
  // missing permission.
  chmod((dir / "WoW.exe").c_str(), 0755);
  // PATH names a folder that is never created, so no wine is found and the file goes to the system
  // as it is.
  const test::ScopedEnv path("PATH", (dir / "empty").string());
  auto started = start_process(dir / "WoW.exe", {}, std::nullopt);
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error(), "Exec format error (os error 8)");
}

#endif

}  // namespace
}  // namespace marloch::platform
