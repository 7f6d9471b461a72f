#include "download/control.hpp"

#include <thread>

namespace marloch::download {

bool wait_retry_delay(const command::DownloadControl& control, std::chrono::nanoseconds delay,
                      std::chrono::milliseconds tick) {
  const auto deadline = std::chrono::steady_clock::now() + delay;
  for (;;) {
    if (control.cancel_requested()) return false;
    if (!control.pause_requested() && std::chrono::steady_clock::now() >= deadline) return true;
    // Each task has a thread of its own, so sleeping here holds up no other command.
    std::this_thread::sleep_for(tick);
  }
}

}  // namespace marloch::download
