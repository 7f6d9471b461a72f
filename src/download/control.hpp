// Waiting between two attempts of a download while honouring pause and cancel.
#pragma once
#include <chrono>

#include "command/context.hpp"
#include "download/timings.hpp"

namespace marloch::download {

// Waits until `delay` has passed and no pause holds, looking at the flags once at the start and
// then every `tick`. The deadline is taken once: a pause holds the wait past it but does not move
// it. Answers false as soon as a cancel is seen (cancel wins over pause), else true. Time is read
// and slept on `clock`.
bool wait_retry_delay(const command::DownloadControl& control, std::chrono::nanoseconds delay,
                      std::chrono::milliseconds tick = DownloadTimings{}.wait_tick,
                      DownloadClock& clock = steady_download_clock());

}  // namespace marloch::download
