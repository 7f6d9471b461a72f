// Workaround: the page's drag regions move the window from the press that the page saw.
//
// Seen with WebKitGTK 2.50.6: the web view has no drag regions of its own (it ignores CSS
// app-region), so the page's bridge asks the shell to move the window when a press lands on a
// marked element. That request comes through the script bridge after GTK has handed the press on,
// and GTK starts a move only from a press's button, place on the screen and time. So the view's
// last press is kept, and a move starts from it only when it is the press the page reports (the
// same place, in CSS pixels) and its button is still down: a request that comes late must neither
// pick up a later press nor start a move that no release would end.
//
// It can go when WebKitGTK moves the window for an app-region: drag element itself; the page's
// marks then become that style. The launcher test of the title bar's drag regions shows it.
#pragma once
#include <webkit2/webkit2.h>

namespace marloch::shell::gtk::workarounds {

class WindowDrag {
 public:
  WindowDrag() = default;
  WindowDrag(const WindowDrag&) = delete;
  WindowDrag& operator=(const WindowDrag&) = delete;
  ~WindowDrag();

  // Keeps the view's presses; after InputOrder::attach, so that a held press counts once it goes on.
  void attach(WebKitWebView* view);

  // Starts moving `window` from the press the page saw at (x, y) in CSS pixels, `css_scale` window
  // pixels each; false when that press is not the last one or its button is up.
  bool begin_from_press(GtkWindow* window, double x, double y, double css_scale);

 private:
  GdkEvent* last_press_ = nullptr;
};

}  // namespace marloch::shell::gtk::workarounds
