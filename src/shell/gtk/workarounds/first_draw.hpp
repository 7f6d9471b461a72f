// Workaround: the view draws nothing until its first page has loaded.
//
// Seen with WebKitGTK 2.50.6 without a GPU: the web view's first picture, the page before any of
// its content (its background), is drawn on this thread as the document arrives, 20 to 50 ms here.
// The scheme's answers to the page's own requests (its stylesheet, faces and artwork) are read out
// on this thread too, so they all waited behind a picture that shows nothing: the page's first
// picture came that much later. Until the load has finished the window's background, the page's
// own colour, shows instead. The launcher's page shows nothing before then either: it lays its
// first picture out once its faces are in and shows it once its artwork is decoded.
//
// It can go when WebKitGTK answers a scheme's requests off this thread or no longer draws an empty
// first picture: the launcher's row of scripts/bench/shell_startup is no slower without it.
#pragma once
#include <webkit2/webkit2.h>

namespace marloch::shell::gtk::workarounds {

// Before the view loads its first page.
void draw_nothing_until_loaded(WebKitWebView* view);

}  // namespace marloch::shell::gtk::workarounds
