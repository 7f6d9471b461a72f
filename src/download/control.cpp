#include "download/control.hpp"

#include <thread>

namespace marloch::download {

WaitClock& steady_wait_clock() {
  struct Steady final : WaitClock {
    std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
    // Each task has a thread of its own, so sleeping here holds up no other command.
    void sleep_for(std::chrono::milliseconds tick) override { std::this_thread::sleep_for(tick); }
  };
  static Steady& clock = *new Steady;  // never destroyed: download tasks may outlive the statics
  return clock;
}

bool wait_retry_delay(const command::DownloadRun& run, std::chrono::nanoseconds delay,
                      std::chrono::milliseconds tick, WaitClock& clock) {
  const auto deadline = clock.now() + delay;
  for (;;) {
    if (run.cancel_requested()) return false;
    if (!run.pause_requested() && clock.now() >= deadline) return true;
    clock.sleep_for(tick);
  }
}

}  // namespace marloch::download
