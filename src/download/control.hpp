// Waiting between two attempts of a download while honouring pause and cancel.
#pragma once
#include <chrono>

#include "command/context.hpp"
#include "download/timings.hpp"

namespace marloch::download {

// Where a wait takes its time from: the steady clock and real sleeps, unless a test turns it.
class WaitClock {
 public:
  virtual ~WaitClock() = default;
  virtual std::chrono::steady_clock::time_point now() = 0;
  virtual void sleep_for(std::chrono::milliseconds tick) = 0;
};

WaitClock& steady_wait_clock();

// Waits until `delay` has passed and no pause holds, looking at the flags once at the start and
// then every `tick`. The deadline is taken once: a pause holds the wait past it but does not move
// it. Answers false as soon as a cancel is seen (cancel wins over pause), else true.
bool wait_retry_delay(const command::DownloadRun& run, std::chrono::nanoseconds delay,
                      std::chrono::milliseconds tick = DownloadTimings{}.wait_tick,
                      WaitClock& clock = steady_wait_clock());

}  // namespace marloch::download
