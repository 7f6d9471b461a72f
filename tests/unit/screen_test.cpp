#include "lib/screen.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

// After the test framework, whose names the X headers' macros (None, Bool) would break.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace marloch::lib {
namespace {

using command::MonitorQuery;
using command::MonitorSize;

class ModeTable final : public platform::DisplayModes {
 public:
  explicit ModeTable(std::vector<platform::DisplayMode> modes) : modes_(std::move(modes)) {}
  std::vector<platform::DisplayMode> modes() const override { return modes_; }
  std::optional<platform::DisplayMode> current() const override { return std::nullopt; }

 private:
  std::vector<platform::DisplayMode> modes_;
};

TEST(GetRefreshRates, DistinctRatesOfExactlyThatSizeHighestFirst) {
  // The same rate twice stands for one mode in two colour depths.
  ModeTable display({{1920, 1080, 60},
                     {1920, 1080, 60},
                     {1920, 1080, 144},
                     {1920, 1080, 0},
                     {1920, 1080, 1},
                     {1920, 1080, 75},
                     {1080, 1920, 50},
                     {1920, 1200, 120},
                     {2560, 1440, 165}});
  struct Case {
    std::uint32_t width, height;
    std::vector<std::uint32_t> rates;
  };
  const Case cases[] = {
      {1920, 1080, {144, 75, 60}}, {1080, 1920, {50}}, {1, 1, {}}, {2560, 1440, {165}}, {1920, 1440, {}}};
  for (const Case& c : cases) {
    EXPECT_EQ(get_refresh_rates(display, c.width, c.height), c.rates) << c.width << "x" << c.height;
  }
}

class FakeApp final : public command::Context {
 public:
  FakeApp(std::optional<MonitorQuery> window_monitor, MonitorQuery primary)
      : window_monitor_(std::move(window_monitor)), primary_(std::move(primary)) {}
  void emit(std::string_view, std::string) override {}
  std::filesystem::path app_data_dir() const override { return {}; }
  std::optional<MonitorQuery> main_window_monitor() override { return window_monitor_; }
  MonitorQuery primary_monitor() override { return primary_; }
  void request_exit(int) override {}

 private:
  std::optional<MonitorQuery> window_monitor_;
  MonitorQuery primary_;
};

TEST(GetScreenResolution, MonitorOfTheWindowElseThePrimaryOne) {
  const MonitorQuery second = std::optional(MonitorSize{3840, 2160});
  const MonitorQuery primary = std::optional(MonitorSize{1920, 1080});
  const MonitorQuery none = std::optional<MonitorSize>();
  const MonitorQuery failed = std::unexpected(std::string("no such monitor"));
  struct Case {
    std::string_view name;
    std::optional<MonitorQuery> window_monitor;  // none: no window "main"
    MonitorQuery primary;
    std::optional<std::string> resolution;
  };
  const Case cases[] = {
      {"window on a second monitor", second, primary, "3840x2160"},
      {"window between monitors", none, primary, "1920x1080"},
      {"monitor query fails", failed, primary, "1920x1080"},
      {"no monitor at all", none, none, std::nullopt},
      {"primary query fails too", failed, failed, std::nullopt},
      {"no window", std::nullopt, primary, std::nullopt},
  };
  for (const Case& c : cases) {
    FakeApp app(c.window_monitor, c.primary);
    EXPECT_EQ(get_screen_resolution(app), c.resolution) << c.name;
  }
}

// A real X server for one test; skipped where Xvfb cannot start.
class Xvfb {
 public:
  enum class Randr { with, without };
  explicit Xvfb(Randr randr = Randr::with) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      // Its messages would hold the test's output pipe open.
      int null = open("/dev/null", O_WRONLY);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      std::string fd = std::to_string(fds[1]);
      const char* extension_switch = randr == Randr::with ? "+extension" : "-extension";
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "2560x2048x24", "-noreset",
             "-nolisten", "tcp", extension_switch, "RANDR", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    while (pid_ > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) name_ = ":" + number;
  }
  ~Xvfb() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

// Xlib's own handler ends the process, which would leave the server running.
int x_errors = 0;
int count_x_error(Display*, XErrorEvent*) {
  ++x_errors;
  return 0;
}

// Gives the screen's output a mode line of this size and rate, as a monitor would offer it.
void add_mode(Display* display, const char* name, unsigned width, unsigned height, unsigned long dot_clock,
              unsigned h_total, unsigned v_total) {
  Window root = DefaultRootWindow(display);
  XRRScreenResources* resources = XRRGetScreenResources(display, root);
  ASSERT_TRUE(resources && resources->noutput > 0);
  XRRModeInfo* info = XRRAllocModeInfo(name, static_cast<int>(std::strlen(name)));
  info->width = width;
  info->height = height;
  info->dotClock = dot_clock;
  info->hSyncStart = width + 88;
  info->hSyncEnd = width + 132;
  info->hTotal = h_total;
  info->vSyncStart = height + 4;
  info->vSyncEnd = height + 9;
  info->vTotal = v_total;
  RRMode mode = XRRCreateMode(display, root, info);
  XRRAddOutputMode(display, resources->outputs[0], mode);
  XSync(display, False);
  EXPECT_EQ(x_errors, 0) << name;
  XRRFreeModeInfo(info);
  XRRFreeScreenResources(resources);
}

TEST(SystemDisplayModes, RatesOfARealXScreenComeFromItsModeLines) {
  Xvfb server;
  if (server.name().empty()) GTEST_SKIP() << "Xvfb did not start";
  setenv("DISPLAY", server.name().c_str(), 1);
  Display* display = XOpenDisplay(nullptr);
  ASSERT_TRUE(display);
  XSetErrorHandler(count_x_error);
  add_mode(display, "1920x1080_60", 1920, 1080, 148500000, 2200, 1125);
  add_mode(display, "1920x1080_144", 1920, 1080, 356400000, 2200, 1125);
  add_mode(display, "1080x1920_50", 1080, 1920, 123750000, 1200, 2062);

  auto modes = platform::system_display_modes();
  EXPECT_EQ(get_refresh_rates(*modes, 1920, 1080), (std::vector<std::uint32_t>{144, 60}));
  EXPECT_EQ(get_refresh_rates(*modes, 1080, 1920), (std::vector<std::uint32_t>{50}));
  std::optional<platform::DisplayMode> current = modes->current();
  ASSERT_TRUE(current);
  EXPECT_EQ(current->width, 2560u);
  EXPECT_EQ(current->height, 2048u);
  XCloseDisplay(display);
}

// Asking a server without the extension for its screen information would end the program.
TEST(SystemDisplayModes, AServerWithoutRandrHasNoModesAndNoCurrentOne) {
  Xvfb server(Xvfb::Randr::without);
  if (server.name().empty()) GTEST_SKIP() << "Xvfb did not start";
  setenv("DISPLAY", server.name().c_str(), 1);
  auto modes = platform::system_display_modes();
  EXPECT_EQ(modes->current(), std::nullopt);
  EXPECT_TRUE(modes->modes().empty());
  EXPECT_EQ(get_refresh_rates(*modes, 2560, 2048), std::vector<std::uint32_t>{});
}

}  // namespace
}  // namespace marloch::lib
