// What commands and download engines see of the application they run in. The desktop application
// and the headless handle of marloch-invoke and the tests each adapt to it in one place, so every
// command runs with or without a window.
#pragma once
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/display.hpp"

namespace marloch::command {

using platform::MonitorQuery;
using platform::MonitorSize;

class DownloadRun;

// The download engines' pause and cancel switches, set by the page's pause, resume and cancel
// commands. The dispatcher sets them on its own thread as each call arrives, so they change in the
// order the page sent the calls. Relaxed loads and stores: each is a lone value that orders nothing
// else.
class DownloadControl {
 public:
  void pause() { paused_.store(true, std::memory_order_relaxed); }
  void resume() { paused_.store(false, std::memory_order_relaxed); }
  // Meant for the downloads started so far: one that starts later never sees it, and the start of a
  // later one does not take it back from them.
  void cancel() {
    std::uint64_t started = started_.load(std::memory_order_relaxed);
    std::uint64_t cancelled = cancelled_up_to_.load(std::memory_order_relaxed);
    while (cancelled < started &&
           !cancelled_up_to_.compare_exchange_weak(cancelled, started, std::memory_order_relaxed)) {
    }
  }
  // What an engine does first: it takes its number, and a pause left from before does not hold it.
  DownloadRun start();
  bool pause_requested() const { return paused_.load(std::memory_order_relaxed); }

 private:
  friend class DownloadRun;
  std::atomic<bool> paused_{false};
  std::atomic<std::uint64_t> started_{0};          // downloads started so far; each one's number
  std::atomic<std::uint64_t> cancelled_up_to_{0};  // the downloads numbered up to this are cancelled
};

// One download's view of the control.
class DownloadRun {
 public:
  bool pause_requested() const { return control_->pause_requested(); }
  bool cancel_requested() const {
    return control_->cancelled_up_to_.load(std::memory_order_relaxed) >= number_;
  }

 private:
  friend class DownloadControl;
  DownloadRun(const DownloadControl& control, std::uint64_t number) : control_(&control), number_(number) {}
  const DownloadControl* control_;
  std::uint64_t number_;
};

inline DownloadRun DownloadControl::start() {
  paused_.store(false, std::memory_order_relaxed);
  return DownloadRun(*this, started_.fetch_add(1, std::memory_order_relaxed) + 1);
}

class Context {
 public:
  virtual ~Context() = default;

  // Sends a named event with a JSON payload (already written) to the page. Callable from any
  // thread; a failed send is dropped.
  virtual void emit(std::string_view event, std::string payload_json) = 0;
  // Where the application keeps its own files (stores, caches).
  virtual std::filesystem::path app_data_dir() const = 0;
  // The monitor that holds the window "main"; nothing at all when there is no such window.
  virtual std::optional<MonitorQuery> main_window_monitor() = 0;
  virtual MonitorQuery primary_monitor() = 0;
  // Asks the application to end with this exit code once the current work allows it.
  virtual void request_exit(int code) = 0;

  // One per application: every download and every pause, resume and cancel command meet here.
  DownloadControl& downloads() { return downloads_; }

 private:
  DownloadControl downloads_;
};

}  // namespace marloch::command
