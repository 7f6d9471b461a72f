#include "shell/gtk/workarounds/first_draw.hpp"

namespace marloch::shell::gtk::workarounds {

void draw_nothing_until_loaded(WebKitWebView* view) {
  // Handled here, the draw reaches neither the view nor anything connected after.
  gulong skip = g_signal_connect(view, "draw",
                                 G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer) { return TRUE; }), nullptr);
  // A failed load finishes too.
  g_signal_connect_data(
      view, "load-changed", G_CALLBACK(+[](WebKitWebView* loaded, WebKitLoadEvent event, gpointer data) {
        auto* skipping = static_cast<gulong*>(data);
        if (event != WEBKIT_LOAD_FINISHED || !*skipping) return;
        g_signal_handler_disconnect(loaded, *skipping);
        *skipping = 0;
        gtk_widget_queue_draw(GTK_WIDGET(loaded));
      }),
      new gulong(skip), [](gpointer data, GClosure*) { delete static_cast<gulong*>(data); }, GConnectFlags{});
}

}  // namespace marloch::shell::gtk::workarounds
