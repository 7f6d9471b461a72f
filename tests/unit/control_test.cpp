#include "download/control.hpp"

#include <functional>
#include <map>

#include <gtest/gtest.h>

namespace marloch::download {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

// A clock that the wait turns itself: each sleep moves it on by the tick, then does what the test
// planned for that moment, as the page's commands would while the engine sleeps.
class PlannedClock final : public WaitClock {
 public:
  std::chrono::steady_clock::time_point now() override { return start_ + elapsed_; }
  void sleep_for(milliseconds tick) override {
    elapsed_ += tick;
    while (!plan_.empty() && plan_.begin()->first <= elapsed_) {
      auto step = std::move(plan_.begin()->second);
      plan_.erase(plan_.begin());
      step();
    }
  }
  void at(milliseconds when, std::function<void()> step) { plan_.emplace(when, std::move(step)); }
  milliseconds elapsed() const { return elapsed_; }

 private:
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  milliseconds elapsed_{0};
  std::multimap<milliseconds, std::function<void()>> plan_;
};

enum class Press { pause, resume, cancel };

void press(command::DownloadControl& control, Press p) {
  switch (p) {
    case Press::pause:
      return control.pause();
    case Press::resume:
      return control.resume();
    case Press::cancel:
      return control.cancel();
  }
}

// The wait at the product's 100 ms tick: what it answers and when, for presses before and during it.
TEST(WaitRetryDelay, AnswersAtTheTickAfterItsDeadlineOrItsCancel) {
  struct Case {
    const char* what;
    milliseconds delay;
    std::vector<Press> before;
    std::vector<std::pair<milliseconds, Press>> during;
    bool answer;
    milliseconds ended_at;
  };
  const Case cases[] = {
      {"a zero delay ends at once", 0ms, {}, {}, true, 0ms},
      {"an unpaused wait lasts its delay", 8000ms, {}, {}, true, 8000ms},
      {"a delay between ticks ends at the next tick", 250ms, {}, {}, true, 300ms},
      {"a resume with no pause changes nothing", 500ms, {Press::resume}, {}, true, 500ms},
      {"an earlier cancel ends it at once, paused or not",
       10'000ms,
       {Press::cancel, Press::pause},
       {},
       false,
       0ms},
      {"a cancel ends it at the next tick", 8000ms, {}, {{2000ms, Press::cancel}}, false, 2000ms},
      {"a pause holds past the deadline until the resume",
       4000ms,
       {},
       {{1000ms, Press::pause}, {11'000ms, Press::resume}},
       true,
       11'000ms},
      // The deadline is not moved by the pause: the wait does not go on for another second.
      {"a resume after the deadline ends it at once",
       1000ms,
       {},
       {{100ms, Press::pause}, {1600ms, Press::resume}},
       true,
       1600ms},
      {"a resume before the deadline waits for it",
       4000ms,
       {},
       {{1000ms, Press::pause}, {2000ms, Press::resume}},
       true,
       4000ms},
      {"a flag, not a counter: two pauses, one resume",
       0ms,
       {Press::pause, Press::pause},
       {{300ms, Press::resume}},
       true,
       300ms},
      {"cancel wins over pause", 0ms, {Press::pause}, {{5000ms, Press::cancel}}, false, 5000ms},
  };
  for (const Case& c : cases) {
    command::DownloadControl control;
    const command::DownloadRun run = control.start();
    for (Press p : c.before) press(control, p);
    PlannedClock clock;
    for (auto [when, p] : c.during) clock.at(when, [&control, p] { press(control, p); });
    EXPECT_EQ(wait_retry_delay(run, c.delay, DownloadTimings{}.wait_tick, clock), c.answer) << c.what;
    EXPECT_EQ(clock.elapsed(), c.ended_at) << c.what;
  }
}

// Which downloads a cancel reaches, by when it is given: each letter starts a download, "c" cancels.
TEST(DownloadControl, ACancelReachesTheDownloadsStartedBeforeItAndNoLaterOne) {
  struct Case {
    const char* presses;
    const char* cancelled;  // of the downloads started, in their order
  };
  const Case cases[] = {
      {"ac", "a"},   {"ca", ""},  // given between downloads: the next one does not see it
      {"acb", "a"},               // the start of the next one does not take it back from the first
      {"abc", "ab"}, {"acbc", "ab"}, {"cacbcc", "ab"},
  };
  for (const Case& c : cases) {
    command::DownloadControl control;
    std::vector<std::pair<char, command::DownloadRun>> runs;
    for (const char* p = c.presses; *p; ++p) {
      if (*p == 'c') {
        control.cancel();
      } else {
        runs.emplace_back(*p, control.start());
      }
    }
    std::string cancelled;
    for (const auto& [name, run] : runs) {
      if (run.cancel_requested()) cancelled += name;
    }
    EXPECT_EQ(cancelled, c.cancelled) << c.presses;
  }
}

TEST(DownloadControl, AStartReleasesAPauseLeftFromBefore) {
  command::DownloadControl control;
  control.pause();
  const command::DownloadRun run = control.start();
  EXPECT_FALSE(run.pause_requested());
  control.pause();
  EXPECT_TRUE(run.pause_requested());
  control.resume();
  EXPECT_FALSE(run.pause_requested());
}

}  // namespace
}  // namespace marloch::download
