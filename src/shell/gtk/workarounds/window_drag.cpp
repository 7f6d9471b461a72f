/*
 * Keeps a copy of the view's last button press and drops it on release, so that a later move
 * request from the page can start a window move from that press's button, screen position and
 * time. begin_from_press takes the copy whether or not it moves, so each press starts at most one
 * move.
 */
#include "shell/gtk/workarounds/window_drag.hpp"

#include <cmath>
#include <utility>

namespace marloch::shell::gtk::workarounds {

WindowDrag::~WindowDrag() {
  if (last_press_) gdk_event_free(last_press_);
}

void WindowDrag::attach(WebKitWebView* view) {
  g_signal_connect(view, "button-press-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventButton* event, gpointer self) {
                     GdkEvent*& last = static_cast<WindowDrag*>(self)->last_press_;
                     if (last) gdk_event_free(last);
                     last = gdk_event_copy(reinterpret_cast<GdkEvent*>(event));
                     return FALSE;
                   }),
                   this);
  g_signal_connect(view, "button-release-event", G_CALLBACK(+[](GtkWidget*, GdkEventButton*, gpointer self) {
                     GdkEvent*& last = static_cast<WindowDrag*>(self)->last_press_;
                     if (last) gdk_event_free(last);
                     last = nullptr;
                     return FALSE;
                   }),
                   this);
}

bool WindowDrag::begin_from_press(GtkWindow* window, double x, double y, double css_scale) {
  GdkEvent* press = std::exchange(last_press_, nullptr);
  if (!press) return false;
  GdkEventButton& b = press->button;
  // The match is within one CSS pixel: with css_scale 2, a press at window x 201 gives 100.5,
  // which is accepted for a report at x 100.
  bool same_press = std::abs(b.x / css_scale - x) <= 1 && std::abs(b.y / css_scale - y) <= 1 &&
                    b.button >= 1 && b.button <= 5;
  GdkModifierType state{};
  if (same_press) {
    GdkDevice* pointer =
        gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(window))));
    gdk_window_get_device_position(gdk_get_default_root_window(), pointer, nullptr, nullptr, &state);
  }
  // Button n's held bit is GDK_BUTTON1_MASK shifted n − 1 places; the 1-to-5 check keeps that
  // shift on a button mask.
  bool held = same_press && (state & (GDK_BUTTON1_MASK << (b.button - 1)));
  if (held) {
    gtk_window_begin_move_drag(window, static_cast<int>(b.button), static_cast<int>(b.x_root),
                               static_cast<int>(b.y_root), b.time);
  }
  gdk_event_free(press);
  return held;
}

}  // namespace marloch::shell::gtk::workarounds
