// Workaround: a window that another one covers completely hides its page.
//
// Seen with WebKitGTK 2.50.6: the web view stops drawing by itself only when its window is
// minimized or hidden. Covered completely by another window, it goes on drawing the page's
// animations (about 39 pictures a second, none of them seen) and the page reports "visible". So
// when X11 reports the window fully obscured (a compositing manager never does), the view is
// unmapped, which WebKit takes as hidden: the page sees visibilityState "hidden" and draws nothing
// until any part of the window shows again. The view keeps its allocation and its last picture,
// so that picture is what shows first.
//
// It can go when WebKitGTK follows the window's visibility itself: the shell test
// "AWindowOutOfSightDrawsNothingUntilAnyPartOfItShowsAgain" (its covered case) passes without it.
#pragma once
#include <gtk/gtk.h>

namespace marloch::shell::gtk::workarounds {

void hide_page_while_covered(GtkWidget* toplevel, GtkWidget* view);

}  // namespace marloch::shell::gtk::workarounds
