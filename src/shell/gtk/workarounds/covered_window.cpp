/*
 * While X11 reports the toplevel fully obscured, the view is made child-invisible (unmapped), and
 * any other visibility report makes it child-visible again.
 */
#include "shell/gtk/workarounds/covered_window.hpp"

namespace marloch::shell::gtk::workarounds {

void hide_page_while_covered(GtkWidget* toplevel, GtkWidget* view) {
  gtk_widget_add_events(toplevel, GDK_VISIBILITY_NOTIFY_MASK);
  // Disconnected when the view goes.
  g_signal_connect_object(toplevel, "visibility-notify-event",
                          G_CALLBACK(+[](GtkWidget*, GdkEventVisibility* event, gpointer view) -> gboolean {
                            bool covered = event->state == GDK_VISIBILITY_FULLY_OBSCURED;
                            // Only a change touches the view: a repeated report of the same state
                            // leaves it as it is.
                            if (covered == gtk_widget_get_child_visible(GTK_WIDGET(view))) {
                              gtk_widget_set_child_visible(GTK_WIDGET(view), !covered);
                            }
                            return FALSE;
                          }),
                          view, GConnectFlags{});
}

}  // namespace marloch::shell::gtk::workarounds
