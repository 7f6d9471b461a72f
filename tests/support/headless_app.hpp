// A shell application handle without a window, for the shell's own tests: events go to a
// callback, there is no window or monitor, and an exit request is remembered.
#pragma once
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

#include "shell/app_handle.hpp"

namespace marloch::test {

class HeadlessApp final : public shell::AppHandle {
 public:
  using EventSink = std::function<void(std::string_view event, const std::string& payload_json)>;

  HeadlessApp(std::filesystem::path app_data_dir, EventSink sink)
      : app_data_dir_(std::move(app_data_dir)), sink_(std::move(sink)) {}

  void emit(std::string_view event, std::string payload_json) override {
    std::lock_guard lock(emit_mutex_);  // one event at a time, in the order they are sent
    if (sink_) sink_(event, payload_json);
  }
  shell::Window* window(std::string_view) override { return nullptr; }
  shell::MonitorQuery primary_monitor() override { return std::optional<shell::MonitorSize>(); }
  std::filesystem::path app_data_dir() const override { return app_data_dir_; }
  void request_exit(int code) override { exit_code_ = code; }

  std::optional<int> requested_exit() const {
    int code = exit_code_;
    return code < 0 ? std::nullopt : std::optional<int>(code);
  }

 private:
  std::filesystem::path app_data_dir_;
  EventSink sink_;
  std::mutex emit_mutex_;
  std::atomic<int> exit_code_{-1};
};

}  // namespace marloch::test
