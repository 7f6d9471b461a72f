// Runs a download engine in the test's own process against a loopback server, with the events it
// sends recorded, and the timings scaled down so that retries take milliseconds; or the product's
// timings on a clock that only the download's own waits move (TurnedClock).
#pragma once
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "command/headless.hpp"
#include "download/control.hpp"
#include "download/file_download.hpp"

namespace marloch::test {

using namespace std::chrono_literals;

struct SentEvent {
  std::string name;
  nlohmann::json payload;
  std::string text;  // the payload as sent, keys in their order
  std::chrono::steady_clock::time_point at;
};

// A download clock that moves only when the download sleeps, and then by exactly the time asked:
// an 8 s back-off passes at once, and its length shows in the times of the events around it.
class TurnedClock final : public download::WaitClock {
 public:
  std::chrono::steady_clock::time_point now() override {
    return start_ + std::chrono::nanoseconds(elapsed_.load());
  }
  void sleep_for(std::chrono::milliseconds d) override {
    elapsed_ += std::chrono::nanoseconds(d).count();
    std::this_thread::yield();
  }

 private:
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::atomic<std::int64_t> elapsed_ = 0;  // nanoseconds
};

// Each event is stamped with `clock`, the one the download's timings use.
class RecordingApp {
 public:
  explicit RecordingApp(std::filesystem::path app_data,
                        download::WaitClock& clock = download::steady_wait_clock())
      : app_(std::move(app_data), [this, &clock](std::string_view name, const std::string& payload) {
          std::lock_guard lock(mutex_);
          events_.push_back({std::string(name), nlohmann::json::parse(payload), payload, clock.now()});
        }) {}

  command::Context& handle() { return app_; }
  std::vector<SentEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  void clear_events() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }

 private:
  command::HeadlessContext app_;
  mutable std::mutex mutex_;
  std::vector<SentEvent> events_;
};

// Back-off, polls and waits in milliseconds; events at their real interval.
inline download::DownloadOptions fast_options() {
  download::DownloadOptions o;
  o.timings.timeouts = {.connect = 5s, .read = 10s};
  o.timings.backoff_base = 10ms;
  o.timings.flag_poll = 20ms;
  o.timings.wait_tick = 5ms;
  return o;
}

// Bytes that differ at every position a misplaced range would shift.
inline std::string pattern_bytes(std::size_t n, unsigned seed = 7) {
  std::string s(n, '\0');
  unsigned x = seed;
  for (char& c : s) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 16);
  }
  return s;
}

}  // namespace marloch::test
