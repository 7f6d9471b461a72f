// The display modes of the screen, behind an interface so that tests can hand in a mode table.
#pragma once
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace marloch::platform {

struct DisplayMode {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t refresh_hz = 0;  // 0 when the display does not tell
  bool operator==(const DisplayMode&) const = default;
};

// The size of a monitor in physical pixels, as the window's toolkit reports it.
struct MonitorSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const MonitorSize&) const = default;
};

// A monitor, none, or why the question could not be answered.
using MonitorQuery = std::expected<std::optional<MonitorSize>, std::string>;

class DisplayModes {
 public:
  virtual ~DisplayModes() = default;
  // Every mode the display offers, in the display's own order; empty without a display.
  virtual std::vector<DisplayMode> modes() const = 0;
  // The mode in use, or none without a display.
  virtual std::optional<DisplayMode> current() const = 0;
};

// The modes of the default X display through XRandR.
std::shared_ptr<const DisplayModes> system_display_modes();

}  // namespace marloch::platform
