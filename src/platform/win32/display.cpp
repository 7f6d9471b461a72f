#include "platform/display.hpp"

#include <windows.h>

namespace marloch::platform {
namespace {

// A zeroed DEVMODEW with its size field set, as EnumDisplaySettingsW wants it before each call.
DEVMODEW blank_mode() {
  DEVMODEW mode{};
  mode.dmSize = sizeof mode;
  return mode;
}

DisplayMode mode_of(const DEVMODEW& mode) {
  return DisplayMode{mode.dmPelsWidth, mode.dmPelsHeight, mode.dmDisplayFrequency};
}

class WindowsModes final : public DisplayModes {
 public:
  // Every mode of the current display device, numbered from 0 until the call fails.
  std::vector<DisplayMode> modes() const override {
    std::vector<DisplayMode> out;
    for (DWORD number = 0;; ++number) {
      DEVMODEW mode = blank_mode();
      if (!EnumDisplaySettingsW(nullptr, number, &mode)) return out;
      out.push_back(mode_of(mode));
    }
  }

  std::optional<DisplayMode> current() const override {
    DEVMODEW mode = blank_mode();
    if (!EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &mode)) return std::nullopt;
    return mode_of(mode);
  }
};

}  // namespace

std::shared_ptr<const DisplayModes> system_display_modes() {
  return std::make_shared<WindowsModes>();
}

}  // namespace marloch::platform
