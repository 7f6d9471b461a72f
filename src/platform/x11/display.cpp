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

struct ResourcesFree {
  void operator()(XRRScreenResources* r) const { XRRFreeScreenResources(r); }
};
using ResourcesPtr = std::unique_ptr<XRRScreenResources, ResourcesFree>;

struct CrtcFree {
  void operator()(XRRCrtcInfo* c) const { XRRFreeCrtcInfo(c); }
};
using CrtcPtr = std::unique_ptr<XRRCrtcInfo, CrtcFree>;

struct OutputFree {
  void operator()(XRROutputInfo* o) const { XRRFreeOutputInfo(o); }
};
using OutputPtr = std::unique_ptr<XRROutputInfo, OutputFree>;

// The display, when it has the RANDR extension (1.3, for the current resources); its requests on a
// server without it end the program.
DisplayPtr open_randr_display() {
  DisplayPtr display(XOpenDisplay(nullptr));
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (display && (!XRRQueryExtension(display.get(), &event_base, &error_base) ||
                  !XRRQueryVersion(display.get(), &major, &minor) || major < 1 || (major == 1 && minor < 3)))
    display.reset();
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

// The CRTC that shows the primary output, else the first one that shows any mode.
CrtcPtr current_crtc(Display* display, Window root, XRRScreenResources& res) {
  if (const RROutput primary = XRRGetOutputPrimary(display, root)) {
    OutputPtr output(XRRGetOutputInfo(display, &res, primary));
    if (output && output->crtc) {
      CrtcPtr crtc(XRRGetCrtcInfo(display, &res, output->crtc));
      if (crtc && crtc->mode) return crtc;
    }
  }
  for (int i = 0; i < res.ncrtc; ++i) {
    CrtcPtr crtc(XRRGetCrtcInfo(display, &res, res.crtcs[i]));
    if (crtc && crtc->mode) return crtc;
  }
  return nullptr;
}

// One connection for the object's life, and only the server's current knowledge of the outputs:
// XRRGetScreenResources and XRRGetScreenInfo make the server probe every output again, which takes
// milliseconds to seconds on real hardware, on the thread that runs the window.
class XrandrModes final : public DisplayModes {
 public:
  std::vector<DisplayMode> modes() const override {
    std::vector<DisplayMode> out;
    if (!display_) return out;
    ResourcesPtr res(XRRGetScreenResourcesCurrent(display_.get(), DefaultRootWindow(display_.get())));
    if (!res) return out;
    for (int i = 0; i < res->nmode; ++i) {
      const XRRModeInfo& m = res->modes[i];
      out.push_back(DisplayMode{m.width, m.height, refresh_of(m)});
    }
    return out;
  }

  std::optional<DisplayMode> current() const override {
    if (!display_) return std::nullopt;
    const Window root = DefaultRootWindow(display_.get());
    ResourcesPtr res(XRRGetScreenResourcesCurrent(display_.get(), root));
    if (!res) return std::nullopt;
    CrtcPtr crtc = current_crtc(display_.get(), root, *res);
    if (!crtc) return std::nullopt;
    for (int i = 0; i < res->nmode; ++i) {
      const XRRModeInfo& m = res->modes[i];
      if (m.id == crtc->mode) return DisplayMode{m.width, m.height, refresh_of(m)};
    }
    return std::nullopt;
  }

 private:
  DisplayPtr display_ = open_randr_display();
};

}  // namespace

std::shared_ptr<const DisplayModes> system_display_modes() {
  return std::make_shared<XrandrModes>();
}

}  // namespace marloch::platform
