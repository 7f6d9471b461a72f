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

// The download engines' pause and cancel switches, set by the page's pause, resume and cancel
// commands. Relaxed loads and stores: each is a lone flag that orders nothing else.
class DownloadControl {
 public:
  void pause() { paused_.store(true, std::memory_order_relaxed); }
  void resume() { paused_.store(false, std::memory_order_relaxed); }
  void cancel() { cancelled_.store(true, std::memory_order_relaxed); }
  // What an engine does first, so that a pause or cancel given between downloads does not reach
  // the next one.
  void clear() {
    cancelled_.store(false, std::memory_order_relaxed);
    paused_.store(false, std::memory_order_relaxed);
  }
  bool pause_requested() const { return paused_.load(std::memory_order_relaxed); }
  bool cancel_requested() const { return cancelled_.load(std::memory_order_relaxed); }

 private:
  std::atomic<bool> paused_{false};
  std::atomic<bool> cancelled_{false};
};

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
