// The window under a desktop scale: the page always lays out at 1100 x 650 CSS pixels and the
// window measures that times the scale. Each scale needs a toolkit started afresh, so each runs in
// a child process of its own; this process never starts the toolkit.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "app/app_context.hpp"
#include "app/embedded_assets.hpp"
#include "shell/gtk/gtk_app.hpp"
#include "shell/gtk/internal.hpp"
#include "support/xvfb.hpp"

namespace marloch {
namespace {

using namespace std::chrono_literals;

// In a child: starts the launcher's window with GDK_DPI_SCALE=`scale` and writes one line to `out`:
// the page's size in CSS pixels with the scale factor and inner size the shell reports to it, then
// the window's size in device pixels.
[[noreturn]] void measure(const std::string& display, const std::string& scale, int out) {
  setenv("DISPLAY", display.c_str(), 1);
  setenv("GDK_DPI_SCALE", scale.c_str(), 1);
  std::string line = "failed";
  shell::gtk::GtkApp app(
      {}, app::app_context(built_in_settings(), app::page_assets(), app::window_icon_png()),
      std::filesystem::temp_directory_path() / ("marloch-scale-" + std::to_string(getpid())));
  auto started = app.start();
  if (started && !*started && app.wait_until([&] { return app.page_loaded(); }, 30s)) {
    auto css = app.run_script(
        "const size = await window.__marloch.invoke('window.inner_size');"
        "return [innerWidth, innerHeight, await window.__marloch.invoke('window.scale_factor'), size.width, "
        "size.height]",
        30s);
    GtkWindow* window = shell::gtk::toplevel_of(app.handle(), "main");
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    int scale_factor = gdk_window_get_scale_factor(gdk);
    line = css.value_or("no answer") + " " + std::to_string(gdk_window_get_width(gdk) * scale_factor) + "x" +
           std::to_string(gdk_window_get_height(gdk) * scale_factor);
  }
  line += "\n";
  (void)!write(out, line.data(), line.size());
  _exit(0);
}

std::string measured(const std::string& display, const std::string& scale) {
  int fds[2];
  if (pipe(fds) != 0) return "pipe failed";
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    measure(display, scale, fds[1]);
  }
  close(fds[1]);
  std::string text;
  char buffer[256];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(n));
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  while (text.ends_with('\n')) text.pop_back();
  return text;
}

TEST(WindowScale, ThePageLaysOutAt1100x650CssPixelsAtEveryScale) {
  testing::Xvfb xvfb("3840x2160x24");
  struct Case {
    std::string scale;
    std::string expected;
  };
  const Case cases[] = {
      {"1", "[1100,650,1,1100,650] 1100x650"},
      {"1.5", "[1100,650,1.5,1650,975] 1650x975"},
      {"2", "[1100,650,2,2200,1300] 2200x1300"},
  };
  for (const Case& c : cases) EXPECT_EQ(measured(xvfb.display(), c.scale), c.expected) << "scale " << c.scale;
}

}  // namespace
}  // namespace marloch
