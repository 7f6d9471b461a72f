// Every duration the download engines use, in one place, and the clock they are measured by. The
// defaults are the product's values; tests hand the engines a scaled-down copy so that retries and
// polls do not take seconds, or the product's values on a clock of their own.
#pragma once
#include <chrono>

namespace marloch::download {

// The clock of a download's own timeline: its back-off and pause waits and the spacing of its
// progress events (the HTTP client keeps its time-outs on the system's clock).
class DownloadClock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  virtual ~DownloadClock() = default;
  virtual time_point now() = 0;
  virtual void sleep_for(std::chrono::milliseconds duration) = 0;
};

// The steady clock, and a sleep that holds up only the calling task's own thread.
DownloadClock& steady_download_clock();

struct DownloadTimings {
  std::chrono::milliseconds connect_timeout{15'000};
  // From a request to its response head, and between two pieces of a body.
  std::chrono::milliseconds read_timeout{60'000};
  // Back-off before retry n is backoff_base x 2^(n-1).
  std::chrono::milliseconds backoff_base{1'000};
  // How often a pending request or a running transfer looks at the flags.
  std::chrono::milliseconds flag_poll{200};
  // The tick of wait_retry_delay.
  std::chrono::milliseconds wait_tick{100};
  // Least time between two progress events while data arrives.
  std::chrono::milliseconds event_interval{100};
  DownloadClock* clock = &steady_download_clock();
};

}  // namespace marloch::download
