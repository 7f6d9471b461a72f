// A shell application handle without a window, for the shell's own tests: events are dropped,
// there is no window or monitor, and an exit request is ignored.
#pragma once
#include <optional>

#include "shell/app_handle.hpp"

namespace marloch::test {

class HeadlessApp final : public shell::AppHandle {
 public:
  explicit HeadlessApp(std::filesystem::path app_data_dir) : app_data_dir_(std::move(app_data_dir)) {}

  void emit(std::string_view, std::string) override {}
  shell::Window* window(std::string_view) override { return nullptr; }
  shell::MonitorQuery primary_monitor() override { return std::optional<shell::MonitorSize>(); }
  std::filesystem::path app_data_dir() const override { return app_data_dir_; }
  void request_exit(int) override {}

 private:
  std::filesystem::path app_data_dir_;
};

}  // namespace marloch::test
