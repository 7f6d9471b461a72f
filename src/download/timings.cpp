#include "download/timings.hpp"

#include <thread>

namespace marloch::download {
namespace {

class SteadyDownloadClock final : public DownloadClock {
 public:
  time_point now() override { return std::chrono::steady_clock::now(); }
  // Each task has a thread of its own, so sleeping here holds up no other command.
  void sleep_for(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
};

}  // namespace

DownloadClock& steady_download_clock() {
  static SteadyDownloadClock clock;
  return clock;
}

}  // namespace marloch::download
