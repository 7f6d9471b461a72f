#include "download/control.hpp"

#include <future>
#include <thread>

#include <gtest/gtest.h>

namespace marloch::download {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using App = command::DownloadControl;

// Runs the wait on a thread of its own, as an engine task would.
std::future<bool> wait_async(App& app, std::chrono::milliseconds delay, std::chrono::milliseconds tick) {
  return std::async(std::launch::async, [&app, delay, tick] { return wait_retry_delay(app, delay, tick); });
}

TEST(Flags, CommandsSetAndClearFlagsNotCounters) {
  App app;
  app.resume();
  EXPECT_FALSE(app.pause_requested());
  app.pause();
  app.pause();
  app.resume();
  EXPECT_FALSE(app.pause_requested());
  app.cancel();
  app.pause();
  EXPECT_TRUE(app.cancel_requested());
  app.clear();
  EXPECT_FALSE(app.cancel_requested());
  EXPECT_FALSE(app.pause_requested());
}

TEST(WaitRetryDelay, EndsAtOnceForAZeroDelayOrAnEarlierCancel) {
  App app;
  auto start = Clock::now();
  EXPECT_TRUE(wait_retry_delay(app, 0ms, 10s));  // a sleep would show as ten seconds
  app.cancel();
  app.pause();
  EXPECT_FALSE(wait_retry_delay(app, 10s, 10s));
  EXPECT_LT(Clock::now() - start, 5s);
}

TEST(WaitRetryDelay, APauseHoldsPastTheDeadlineAndCancelWinsOverIt) {
  App app;
  app.pause();
  auto held = wait_async(app, 20ms, 10ms);
  EXPECT_EQ(held.wait_for(300ms), std::future_status::timeout);
  app.resume();
  ASSERT_EQ(held.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(held.get());

  app.pause();
  auto cancelled = wait_async(app, 0ms, 10ms);
  EXPECT_EQ(cancelled.wait_for(100ms), std::future_status::timeout);
  app.cancel();
  ASSERT_EQ(cancelled.wait_for(5s), std::future_status::ready);
  EXPECT_FALSE(cancelled.get());
}

TEST(WaitRetryDelay, ThePauseDoesNotMoveTheDeadline) {
  App app;
  auto start = Clock::now();
  auto wait = wait_async(app, 1s, 10ms);
  std::this_thread::sleep_for(100ms);
  app.pause();
  std::this_thread::sleep_for(1500ms);
  EXPECT_EQ(wait.wait_for(0ms), std::future_status::timeout);
  auto resumed = Clock::now();
  app.resume();
  ASSERT_EQ(wait.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(wait.get());
  // The deadline had passed: the wait ends at its next tick, not a second after the resume.
  EXPECT_LT(Clock::now() - resumed, 800ms);
  EXPECT_GE(Clock::now() - start, 1s);
}

TEST(WaitRetryDelay, AnUnpausedWaitLastsItsDelayAtLeast) {
  App app;
  auto start = Clock::now();
  EXPECT_TRUE(wait_retry_delay(app, 300ms));  // the real 100 ms tick
  auto took = Clock::now() - start;
  EXPECT_GE(took, 300ms);
  EXPECT_LT(took, 3s);
}

}  // namespace
}  // namespace marloch::download
