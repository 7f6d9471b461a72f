#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <cmath>

#include "platform/display.hpp"

namespace marloch::platform {
namespace {

struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// The display, when it has the RANDR extension; its requests on a server without it end the program.
DisplayPtr open_randr_display() {
  DisplayPtr display(XOpenDisplay(nullptr));
  int event_base = 0, error_base = 0;
  if (display && !XRRQueryExtension(display.get(), &event_base, &error_base)) display.reset();
  return display;
}

// Vertical refresh of a mode in whole Hz, as the mode line defines it.
std::uint32_t refresh_of(const XRRModeInfo& m) {
  if (m.hTotal == 0 || m.vTotal == 0) return 0;
  double v_total = m.vTotal;
  if (m.modeFlags & RR_DoubleScan) v_total *= 2;
  if (m.modeFlags & RR_Interlace) v_total /= 2;
  return static_cast<std::uint32_t>(std::lround(static_cast<double>(m.dotClock) / (m.hTotal * v_total)));
}

class XrandrModes final : public DisplayModes {
 public:
  std::vector<DisplayMode> modes() const override {
    std::vector<DisplayMode> out;
    DisplayPtr display = open_randr_display();
    if (!display) return out;
    XRRScreenResources* res = XRRGetScreenResources(display.get(), DefaultRootWindow(display.get()));
    if (!res) return out;
    for (int i = 0; i < res->nmode; ++i) {
      const XRRModeInfo& m = res->modes[i];
      out.push_back(DisplayMode{m.width, m.height, refresh_of(m)});
    }
    XRRFreeScreenResources(res);
    return out;
  }

  std::optional<DisplayMode> current() const override {
    DisplayPtr display = open_randr_display();
    if (!display) return std::nullopt;
    XRRScreenConfiguration* config = XRRGetScreenInfo(display.get(), DefaultRootWindow(display.get()));
    if (!config) return std::nullopt;
    Rotation rotation;
    SizeID size_id = XRRConfigCurrentConfiguration(config, &rotation);
    int n_sizes = 0;
    XRRScreenSize* sizes = XRRConfigSizes(config, &n_sizes);
    short rate = XRRConfigCurrentRate(config);
    std::optional<DisplayMode> mode;
    if (size_id < n_sizes) {
      mode = DisplayMode{static_cast<std::uint32_t>(sizes[size_id].width),
                         static_cast<std::uint32_t>(sizes[size_id].height),
                         rate > 0 ? static_cast<std::uint32_t>(rate) : 0};
    }
    XRRFreeScreenConfigInfo(config);
    return mode;
  }
};

}  // namespace

std::shared_ptr<const DisplayModes> system_display_modes() {
  return std::make_shared<XrandrModes>();
}

}  // namespace marloch::platform
