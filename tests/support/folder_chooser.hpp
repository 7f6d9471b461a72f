// The folder dialog's own widget, for tests that answer it in place of a player.
#pragma once
#include <gtk/gtk.h>

namespace marloch::test {

// The file chooser that the folder dialog shows, once it is up; nullptr before.
inline GtkFileChooser* open_file_chooser() {
  GtkFileChooser* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w; w = w->next) {
    if (GTK_IS_FILE_CHOOSER(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data)))
      found = GTK_FILE_CHOOSER(w->data);
  }
  g_list_free(windows);
  return found;
}

}  // namespace marloch::test
