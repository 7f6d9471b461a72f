// The command table: name lookup, argument reading with the shell's texts, inline versus task.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "command/headless.hpp"
#include "lib/commands.hpp"

namespace marloch::lib {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// A DisplayModes stub whose current mode the test fixes and which lists no modes; it drives
// get_screen_refresh without a real display.
class FixedModes final : public platform::DisplayModes {
 public:
  explicit FixedModes(std::optional<platform::DisplayMode> current) : current_(current) {}
  std::vector<platform::DisplayMode> modes() const override { return {}; }
  std::optional<platform::DisplayMode> current() const override { return current_; }

 private:
  std::optional<platform::DisplayMode> current_;
};

// taken is false when the dispatcher did not accept the name; answered_on records which thread ran
// the respond callback.
struct Outcome {
  bool taken = false;
  command::Answer answer;
  std::thread::id answered_on;
};

class Commands : public ::testing::Test {
 protected:
  // The promise is held by shared_ptr so the respond callback keeps it alive on whatever thread
  // answers. When dispatch_command returns false, an Outcome with taken false comes back at once
  // and no answer is awaited. After 30 s without an answer the failure is recorded, but
  // future.get() still waits for the answer.
  Outcome call(const std::string& name, const char* args_json,
               std::optional<platform::DisplayMode> current_mode = std::nullopt) {
    // Each call builds a fresh CommandEnv around the fixture's app_, so state held in app_, such
    // as its downloads, carries over from call to call.
    CommandEnv env{built_in_settings(), &app_, std::make_shared<FixedModes>(current_mode)};
    auto promise = std::make_shared<std::promise<Outcome>>();
    auto future = promise->get_future();
    auto respond = [promise](command::Answer a) {
      promise->set_value(Outcome{true, std::move(a), std::this_thread::get_id()});
    };
    if (!dispatch_command(env, command::PageCall{name, nlohmann::json::parse(args_json), respond}))
      return Outcome{};
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
      ADD_FAILURE() << name << " never answered";
    return future.get();
  }

  // Hands the call to the dispatcher and returns at once, as the page's next call does not wait.
  std::future<command::Answer> send(const std::string& name) {
    // Unlike call, this does not wait, and it expects the name to be accepted; the caller collects
    // the answer from the returned future.
    CommandEnv env{built_in_settings(), &app_, std::make_shared<FixedModes>(std::nullopt)};
    auto promise = std::make_shared<std::promise<command::Answer>>();
    auto future = promise->get_future();
    EXPECT_TRUE(dispatch_command(
        env, command::PageCall{name, nlohmann::json::object(),
                               [promise](command::Answer a) { promise->set_value(std::move(a)); }}));
    return future;
  }

  // One context serves every call in a test; the ordering test reads its download state directly.
  command::HeadlessContext app_{::testing::TempDir(), nullptr};
};

// Calls whose arguments cannot be read: the whole answer text, key and command named.
TEST_F(Commands, UnreadableArgumentsAreRefusedWithTheShellsText) {
  struct Case {
    const char* command;
    const char* args;
    const char* answer;
  };
  const Case cases[] = {
      {"get_refresh_rates", R"({"width":1920.5,"height":1080})",
       "invalid args `width` for command `get_refresh_rates`: invalid type: floating point `1920.5`, "
       "expected u32"},
      {"get_refresh_rates", R"({"width":"1920","height":1080})",
       "invalid args `width` for command `get_refresh_rates`: invalid type: string \"1920\", expected u32"},
      {"get_refresh_rates", R"({"width":-1,"height":1080})",
       "invalid args `width` for command `get_refresh_rates`: invalid value: integer `-1`, expected u32"},
      {"get_refresh_rates", R"({"width":4294967296,"height":1080})",
       "invalid args `width` for command `get_refresh_rates`: invalid value: integer `4294967296`, expected "
       "u32"},
      {"get_refresh_rates", R"({"width":60.0,"height":1080})",
       "invalid args `width` for command `get_refresh_rates`: invalid type: floating point `60.0`, expected "
       "u32"},
      {"get_refresh_rates", R"({"width":1920})",
       "invalid args `height` for command `get_refresh_rates`: command get_refresh_rates missing required "
       "key height"},
      // Only the first unreadable argument is reported, in table order.
      {"launch_game", R"({"gameDir":"/g","launchMode":5})",
       "invalid args `launchMode` for command `launch_game`: invalid type: integer `5`, expected a string"},
      {"launch_game", R"({"gameDir":"/g","launchMode":"windowed","resolution":"1x1"})",
       "invalid args `refresh` for command `launch_game`: command launch_game missing required key refresh"},
      {"detect_game_dir", R"({"gameDir":null})",
       "invalid args `gameDir` for command `detect_game_dir`: invalid type: null, expected a string"},
      {"track_event", R"({"detail":"x"})",
       "invalid args `event` for command `track_event`: command track_event missing required key event"},
      {"track_event", R"({"event":"e","detail":3})",
       "invalid args `detail` for command `track_event`: invalid type: integer `3`, expected a string"},
      {"download_updates", R"({"gameDir":"/g","files":null})",
       "invalid args `files` for command `download_updates`: invalid type: null, expected a sequence"},
      {"download_updates", R"({"gameDir":"/g","files":[["p","u",1]]})",
       "invalid args `files` for command `download_updates`: invalid length 3, expected struct PatchFile "
       "with 4 elements"},
      {"download_updates", R"({"gameDir":"/g"})",
       "invalid args `files` for command `download_updates`: command download_updates missing required key "
       "files"},
  };
  // Every case must be accepted by name and refused with exactly the expected text, so the
  // wording, the key named and the order of the checks are all fixed.
  for (const Case& c : cases) {
    Outcome o = call(c.command, c.args);
    ASSERT_TRUE(o.taken) << c.command;
    ASSERT_FALSE(o.answer) << c.command << " " << c.args;
    EXPECT_EQ(o.answer.error(), c.answer) << c.args;
  }
}

// Calls whose arguments are readable reach the body, whatever it then answers.
TEST_F(Commands, ReadableArgumentsReachTheBody) {
  // 0 and 4294967295, the smallest and largest u32, are read, whereas 4294967296 is refused in the
  // test above. A null detail counts as absent, and unknown keys are ignored.
  const std::pair<const char*, const char*> cases[] = {
      {"launch_game", R"({"gameDir":"/nonexistent","launchMode":"windowed","resolution":"","refresh":0})"},
      {"get_refresh_rates", R"({"width":0,"height":4294967295})"},
      {"track_event", R"({"event":"e"})"},
      {"track_event", R"({"event":"","detail":null})"},
      {"download_updates", R"({"gameDir":"/nonexistent","files":[]})"},
      {"get_screen_refresh", R"({"gameDir":"extra keys are ignored"})"},
  };
  for (auto [command, args] : cases) {
    Outcome o = call(command, args);
    ASSERT_TRUE(o.taken) << command;
    // The body may still fail, for example on /nonexistent; only the argument reader's "invalid
    // args" prefix is ruled out.
    if (!o.answer) {
      EXPECT_THAT(o.answer.error(), Not(StartsWith("invalid args"))) << command << " " << args;
    }
  }
}

TEST_F(Commands, NamesMatchExactly) {
  // Case changes, a trailing space, an extra or missing suffix, and the empty name are all not
  // accepted; none is matched loosely.
  for (const char* name :
       {"Detect_game_dir", "detect_game_dir ", "detect_game_dirs", "DETECT_GAME_DIR", "detect", ""}) {
    EXPECT_FALSE(call(name, "{}").taken) << '"' << name << '"';
  }
  EXPECT_EQ(command::command_not_found("Detect_game_dir"), "Command Detect_game_dir not found");
}

// Inline commands answer before dispatch returns, on the test thread; task commands answer from
// another thread, even when all the task does is report bad arguments.
TEST_F(Commands, InlineCommandsAnswerOnTheCallingThreadAndTasksOnAWorker) {
  auto caller = std::this_thread::get_id();
  EXPECT_EQ(call("get_screen_refresh", "{}").answered_on, caller);
  EXPECT_EQ(call("detect_game_dir", "{}").answered_on, caller);
  EXPECT_NE(call("track_event", "{}").answered_on, caller);  // an argument failure is answered by the task
  EXPECT_NE(call("download_updates", R"({"gameDir":"/g","files":[]})").answered_on, caller);
  EXPECT_NE(call("pause_download", "{}").answered_on, caller);  // it takes effect at once, though
}

// Pause, resume and cancel answer from tasks, but take effect in the order the page sent them; a
// cancel given before a download starts never reaches it. Many times over, since a fault here
// is a race.
TEST_F(Commands, PauseResumeAndCancelKeepTheOrderOfTheCalls) {
  // 500 rounds, since a wrong order shows only in some interleavings of the task threads.
  constexpr int rounds = 500;
  int wrong_pause = 0, wrong_resume = 0, cancel_lost = 0, cancel_reached_next = 0;
  for (int i = 0; i < rounds; ++i) {
    // Both answers are awaited before the state is read. Pause then resume must end unpaused, so a
    // round adds 1 to wrong_resume only if a pause is still requested.
    std::future<command::Answer> answers[] = {send("pause_download"), send("resume_download")};
    for (auto& a : answers) EXPECT_EQ(a.get(), "null");
    wrong_resume += app_.downloads().pause_requested();

    // The reverse order, resume then pause, must end with a pause requested.
    std::future<command::Answer> reversed[] = {send("resume_download"), send("pause_download")};
    for (auto& a : reversed) EXPECT_EQ(a.get(), "null");
    wrong_pause += !app_.downloads().pause_requested();

    // The download that the next call starts, while a cancel for the one before is on its way.
    auto cancel_for_earlier = send("cancel_download");
    // The next run is started on the test thread while the earlier cancel's task may still be
    // pending; that cancel came first, so it must not mark this run.
    const command::DownloadRun next = app_.downloads().start();
    EXPECT_EQ(cancel_for_earlier.get(), "null");
    cancel_reached_next += next.cancel_requested();

    // A cancel sent after the run started must reach it; a round adds 1 to cancel_lost otherwise.
    EXPECT_EQ(send("cancel_download").get(), "null");
    cancel_lost += !next.cancel_requested();
  }
  // Every counter must be 0 across all rounds.
  EXPECT_EQ(wrong_resume, 0) << "a pause then a resume left the download paused";
  EXPECT_EQ(wrong_pause, 0) << "a resume then a pause left the download running";
  EXPECT_EQ(cancel_reached_next, 0) << "a cancel given before the download started reached it";
  EXPECT_EQ(cancel_lost, 0);
}

// Only a current rate of at least 2 is answered as a number, so 144 and 2 come back as such. A
// rate of 1 or 0, or no current mode, gives the JSON text null.
TEST_F(Commands, ScreenRefreshIsTheCurrentRateWhenTwoOrMore) {
  const std::pair<std::optional<platform::DisplayMode>, const char*> cases[] = {
      {platform::DisplayMode{1920, 1080, 144}, "144"},
      {platform::DisplayMode{1920, 1080, 2}, "2"},
      {platform::DisplayMode{1920, 1080, 1}, "null"},
      {platform::DisplayMode{1920, 1080, 0}, "null"},
      {std::nullopt, "null"},
  };
  for (auto [mode, answer] : cases) {
    Outcome o = call("get_screen_refresh", "{}", mode);
    ASSERT_TRUE(o.answer) << o.answer.error();
    EXPECT_EQ(*o.answer, answer);
  }
}

}  // namespace
}  // namespace marloch::lib
