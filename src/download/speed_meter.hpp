// The rule of every progress event that carries a speed (the game file downloads and the
// installer download): while data arrives, an event at most once per interval, its speed in MiB/s
// over the bytes since the event before.
#pragma once
#include <chrono>
#include <cstdint>
#include <optional>

#include "download/control.hpp"

namespace marloch::download {

class SpeedMeter {
 public:
  explicit SpeedMeter(std::chrono::milliseconds interval, WaitClock& clock = steady_wait_clock())
      : interval_(interval), clock_(clock), since_(clock.now()) {}

  // Starts a new measurement now (a transfer begins).
  void restart() {
    bytes_ = 0;
    since_ = clock_.now();
  }

  // Counts bytes that arrived; answers the speed when an event is due, and starts the next interval.
  std::optional<float> add(std::uint64_t bytes) {
    bytes_ += bytes;
    const auto now = clock_.now();
    if (now - since_ < interval_) return std::nullopt;
    float seconds = std::chrono::duration<float>(now - since_).count();
    float speed = static_cast<float>(bytes_) / seconds / 1'048'576.0f;
    bytes_ = 0;
    since_ = now;
    return speed;
  }

 private:
  std::chrono::milliseconds interval_;
  WaitClock& clock_;
  std::uint64_t bytes_ = 0;
  std::chrono::steady_clock::time_point since_;
};

}  // namespace marloch::download
