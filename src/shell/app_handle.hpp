// What plugins and the command handler see of the running application; the GTK backend implements it.
#pragma once
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/display.hpp"

namespace marloch::shell {

using platform::MonitorQuery;
using platform::MonitorSize;
using WindowResult = std::expected<void, std::string>;

class Window {
 public:
  virtual ~Window() = default;
  virtual WindowResult show() = 0;
  virtual WindowResult unminimize() = 0;
  virtual WindowResult set_focus() = 0;
  virtual MonitorQuery current_monitor() = 0;
};

class AppHandle {
 public:
  virtual ~AppHandle() = default;

  // Sends a named event with a JSON payload (already written) to every open page. Callable from
  // any thread; a failed send is dropped.
  virtual void emit(std::string_view event, std::string payload_json) = 0;
  // The window with this label, or nullptr.
  virtual Window* window(std::string_view label) = 0;
  virtual MonitorQuery primary_monitor() = 0;
  // Where the shell keeps the application's own files (stores, caches).
  virtual std::filesystem::path app_data_dir() const = 0;
  // Asks the application to end with this exit code once the current work allows it.
  virtual void request_exit(int code) = 0;
};

}  // namespace marloch::shell
