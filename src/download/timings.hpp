// Every duration the download engines use, in one place. The defaults are the product's values;
// tests hand the engines a scaled-down copy so that retries and polls do not take seconds.
#pragma once
#include <chrono>

#include "net/client.hpp"

namespace marloch::download {

struct DownloadTimings {
  net::Timeouts timeouts;
  // Back-off before retry n is backoff_base x 2^(n-1).
  std::chrono::milliseconds backoff_base{1'000};
  // How often a pending request or a running transfer looks at the flags.
  std::chrono::milliseconds flag_poll{200};
  // The tick of wait_retry_delay.
  std::chrono::milliseconds wait_tick{100};
  // Least time between two progress events while data arrives.
  std::chrono::milliseconds event_interval{100};
};

}  // namespace marloch::download
