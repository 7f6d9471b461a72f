// The decision of replace_game_file, fed with the answers of a system that behaves as Windows does
// (a read-only target refuses the move) whatever the system under the test does.
#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <string>
#include <vector>

#include "platform/replacement.hpp"

namespace marloch::platform {
namespace {

// The codes with the meaning the texts depend on, as the system under the test numbers them.
#ifdef _WIN32
constexpr int access_denied = 5;       // ERROR_ACCESS_DENIED
constexpr int sharing_violation = 32;  // ERROR_SHARING_VIOLATION
constexpr int not_found = 2;           // ERROR_FILE_NOT_FOUND
#else
constexpr int access_denied = EACCES;
constexpr int sharing_violation = EBUSY;
constexpr int not_found = ENOENT;
#endif

// A scripted system: each step answers what the row says and is recorded.
class ScriptedSystem final : public GameFileReplacement {
 public:
  // A set error makes that step fail with its code; an empty one lets the step succeed.
  std::optional<int> inspect_error;
  std::optional<bool> read_only;  // nothing: the target does not exist
  std::optional<int> clear_error, move_error, restore_error;
  // The steps in the order they were called, compared with each row's expected list.
  std::vector<std::string> steps;

  // An inspect error takes precedence over read_only; otherwise the target's state is answered as
  // the row set it.
  std::expected<std::optional<bool>, OsError> inspect(const std::filesystem::path&) override {
    steps.push_back("inspect");
    if (inspect_error) return std::unexpected(OsError::from_errno(*inspect_error));
    return read_only;
  }
  std::expected<void, OsError> clear_read_only(const std::filesystem::path&) override {
    return answer("clear", clear_error);
  }
  std::expected<void, OsError> move(const std::filesystem::path&, const std::filesystem::path&) override {
    return answer("move", move_error);
  }
  std::expected<void, OsError> restore_read_only(const std::filesystem::path&) override {
    return answer("restore", restore_error);
  }

 private:
  // The step is recorded before the answer, so a failing step still shows in the list.
  std::expected<void, OsError> answer(const char* step, std::optional<int> error) {
    steps.push_back(step);
    if (error) return std::unexpected(OsError::from_errno(*error));
    return {};
  }
};

// Splits at each '\n' and always keeps the piece after the last one, so "a\nb" gives two lines and
// a text ending in '\n' gives a final empty line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  lines.push_back(text.substr(start));
  return lines;
}

// The rows fix the decision. The target is inspected first, and its attribute is cleared only if
// it is read-only. After a failed move the attribute is restored only if it was cleared, and never
// after a success. Access denied on the move is tagged REPLACE_DENIED, a sharing violation
// FILE_LOCKED and not found FILE_IO. A failed inspect or clear stops before the move, tagged
// PERMISSION.
TEST(ReplacementDecision, WhatIsClearedReportedAndRestored) {
  const std::string denied = OsError::from_errno(access_denied).description();
  const std::string locked = OsError::from_errno(sharing_violation).description();
  struct Case {
    const char* name;
    ScriptedSystem system;
    std::vector<std::string> steps;
    std::vector<std::string> lines;  // empty: success
  };
  // Each row starts from an existing, writable target and changes only what it tests.
  auto with = [](auto set) {
    ScriptedSystem s;
    s.read_only = false;
    set(s);
    return s;
  };
  // Every failed move names the retained .download file and whether the target was read-only, with
  // a missing target counting as not. A failed restore adds one more line.
  std::vector<Case> cases = {
      {"plain target", with([](ScriptedSystem&) {}), {"inspect", "move"}, {}},
      {"missing target", with([](ScriptedSystem& s) { s.read_only.reset(); }), {"inspect", "move"}, {}},
      {"read-only target: cleared, not set again after the move",
       with([](ScriptedSystem& s) { s.read_only = true; }),
       {"inspect", "clear", "move"},
       {}},
      {"Windows refuses a read-only target: restored",
       with([&](ScriptedSystem& s) { s.read_only = true, s.move_error = access_denied; }),
       {"inspect", "clear", "move", "restore"},
       {"[REPLACE_DENIED] Replace game file", "File: game/a.mpq", "Windows error: " + denied,
        "Downloaded file retained: game/a.mpq.download", "Destination was read-only: true"}},
      {"refused, and the attribute cannot be restored",
       with([&](ScriptedSystem& s) {
         s.read_only = true, s.move_error = access_denied, s.restore_error = sharing_violation;
       }),
       {"inspect", "clear", "move", "restore"},
       {"[REPLACE_DENIED] Replace game file", "File: game/a.mpq", "Windows error: " + denied,
        "Downloaded file retained: game/a.mpq.download", "Destination was read-only: true",
        "Could not restore original read-only attribute: " + locked}},
      {"locked target",
       with([&](ScriptedSystem& s) { s.move_error = sharing_violation; }),
       {"inspect", "move"},
       {"[FILE_LOCKED] Replace game file", "File: game/a.mpq", "Windows error: " + locked,
        "Downloaded file retained: game/a.mpq.download", "Destination was read-only: false"}},
      {"a failed move onto a missing target says not read-only",
       with([&](ScriptedSystem& s) { s.read_only.reset(), s.move_error = not_found; }),
       {"inspect", "move"},
       {"[FILE_IO] Replace game file", "File: game/a.mpq",
        "Windows error: " + OsError::from_errno(not_found).description(),
        "Downloaded file retained: game/a.mpq.download", "Destination was read-only: false"}},
      {"the attribute cannot be cleared: nothing moves",
       with([&](ScriptedSystem& s) { s.read_only = true, s.clear_error = access_denied; }),
       {"inspect", "clear"},
       {"[PERMISSION] Clear read-only attribute on game file", "File: game/a.mpq",
        "Windows error: " + denied}},
      {"the target cannot be inspected: nothing moves",
       with([&](ScriptedSystem& s) { s.inspect_error = access_denied; }),
       {"inspect"},
       {"[PERMISSION] Inspect game file before replacement", "File: game/a.mpq", "Windows error: " + denied}},
  };
  // Taken by reference because replace_file records its steps in c.system.
  for (Case& c : cases) {
    auto replaced = replace_file(c.system, "game/a.mpq.download", "game/a.mpq");
    // A failure becomes text through replace_game_file_text, which is then compared line by line.
    auto result =
        replaced
            ? std::expected<void, std::string>()
            : std::unexpected(replace_game_file_text("game/a.mpq.download", "game/a.mpq", replaced.error()));
    EXPECT_EQ(c.system.steps, c.steps) << c.name;
    if (c.lines.empty()) {
      EXPECT_TRUE(result.has_value()) << c.name << ": " << (result ? std::string() : result.error());
    } else {
      ASSERT_FALSE(result.has_value()) << c.name;
      EXPECT_EQ(lines_of(result.error()), c.lines) << c.name;
    }
  }
}

}  // namespace
}  // namespace marloch::platform
