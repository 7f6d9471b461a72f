// Workaround: without a GPU the page is composited on the CPU, and the page knows it.
//
// Seen with WebKitGTK 2.50.6: without a GPU, WebKit still composites with GL, on Mesa's software
// renderer. That doubled the web process's memory (190 MB against 80 MB), the time to the first
// painted frame and the CPU of the page's animations, for the same picture. So where no render
// node shows a GPU, hardware acceleration is off. With it off (here or by WebKit's own switch
// WEBKIT_DISABLE_COMPOSITING_MODE), WebKit draws no backdrop-filter at all, and the page is told
// before its first script runs (data-compositing="off" on its root element), so that it draws what
// compositing would have drawn (the blurs, the slider's layers) another way.
//
// The GL part can go when WebKitGTK chooses CPU drawing by itself where GL is Mesa's software
// renderer (the memory row of scripts/bench/shell_startup and the page_idle bench show it); the
// page's mark when WebKitGTK draws backdrop-filter without compositing (the page look test's blur
// rows pass without the page's stand-ins).
#pragma once
#include <webkit2/webkit2.h>

namespace marloch::shell::gtk::workarounds {

// Before the view loads its first page.
void composite_on_cpu_without_gpu(WebKitWebView* view);

}  // namespace marloch::shell::gtk::workarounds
