// Runs a download engine in the test's own process against a loopback server, with the events it
// sends recorded, and the timings scaled down so that retries take milliseconds.
#pragma once
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "command/headless.hpp"
#include "download/file_download.hpp"

namespace marloch::test {

using namespace std::chrono_literals;

struct SentEvent {
  std::string name;
  nlohmann::json payload;
  std::string text;  // the payload as sent, keys in their order
  std::chrono::steady_clock::time_point at;
};

class RecordingApp {
 public:
  explicit RecordingApp(std::filesystem::path app_data)
      : app_(std::move(app_data), [this](std::string_view name, const std::string& payload) {
          std::lock_guard lock(mutex_);
          events_.push_back(
              {std::string(name), nlohmann::json::parse(payload), payload, std::chrono::steady_clock::now()});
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
