// A command context without a window, for marloch-invoke and tests: events go to a callback,
// there is no window or monitor, and an exit request is remembered for the caller to honour.
#pragma once
#include <atomic>
#include <functional>
#include <mutex>

#include "command/context.hpp"

namespace marloch::command {

class HeadlessContext final : public Context {
 public:
  using EventSink = std::function<void(std::string_view event, const std::string& payload_json)>;

  HeadlessContext(std::filesystem::path app_data_dir, EventSink sink)
      : app_data_dir_(std::move(app_data_dir)), sink_(std::move(sink)) {}

  void emit(std::string_view event, std::string payload_json) override {
    std::lock_guard lock(emit_mutex_);  // one event at a time, in the order they are sent
    if (sink_) sink_(event, payload_json);
  }
  std::filesystem::path app_data_dir() const override { return app_data_dir_; }
  std::optional<MonitorQuery> main_window_monitor() override { return std::nullopt; }
  MonitorQuery primary_monitor() override { return std::optional<MonitorSize>(); }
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

}  // namespace marloch::command
