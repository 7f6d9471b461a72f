#include "download/control.hpp"

namespace marloch::download {

bool wait_retry_delay(const command::DownloadControl& control, std::chrono::nanoseconds delay,
                      std::chrono::milliseconds tick, DownloadClock& clock) {
  const auto deadline = clock.now() + delay;
  for (;;) {
    if (control.cancel_requested()) return false;
    if (!control.pause_requested() && clock.now() >= deadline) return true;
    clock.sleep_for(tick);
  }
}

}  // namespace marloch::download
