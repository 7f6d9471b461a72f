#pragma once
#include <atomic>

namespace marloch::download {

// The download engines' two switches, registered once at start-up in the application's managed
// state and set by the page's pause, resume and cancel commands. Relaxed loads and stores: each is
// a lone flag that orders nothing else.
struct PauseFlag {
  std::atomic<bool> value{false};
};
struct CancelFlag {
  std::atomic<bool> value{false};
};

}  // namespace marloch::download
