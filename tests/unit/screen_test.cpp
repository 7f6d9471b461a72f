/*
 * Tests the display-mode and screen-resolution lookups. get_refresh_rates is checked against a
 * fixed mode table, get_screen_resolution against a fake application context, and
 * platform::system_display_modes against a real Xvfb server started for each test. Xvfb forks the
 * server and reads its display number from a pipe. add_mode installs RANDR mode lines whose rates
 * follow from dot clock and totals. RandrRequests uses the RECORD extension to log which
 * connections open and which RANDR requests they send, with a marker connection marking the point
 * by which everything earlier has been recorded; X errors are counted instead of ending the
 * process.
 */
#include "lib/screen.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

// After the test framework, whose names the X headers' macros (None, Bool) would break.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/randrproto.h>
#include <X11/extensions/record.h>

namespace marloch::lib {
namespace {

using command::MonitorQuery;
using command::MonitorSize;

// A fixed mode list with no current mode, so get_refresh_rates can be fed without a display.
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
  // The expected lists show that only exact width-and-height matches count, so 1080x1920 is
  // distinct from 1920x1080. Duplicates collapse, 0 and 1 Hz are dropped, and the rest sort high
  // to low as 144, 75, 60. A size with no modes gives an empty list.
  const Case cases[] = {
      {1920, 1080, {144, 75, 60}}, {1080, 1920, {50}}, {1, 1, {}}, {2560, 1440, {165}}, {1920, 1440, {}}};
  for (const Case& c : cases) {
    EXPECT_EQ(get_refresh_rates(display, c.width, c.height), c.rates) << c.width << "x" << c.height;
  }
}

// Context stub whose two monitor answers are fixed by the constructor; its other members do
// nothing.
class FakeApp final : public command::Context {
 public:
  FakeApp(std::optional<MonitorQuery> window_monitor, MonitorQuery primary)
      : window_monitor_(std::move(window_monitor)), primary_(std::move(primary)) {}
  void emit(std::string_view, std::string) override {}
  std::filesystem::path app_data_dir() const override { return {}; }
  // nullopt here means there is no main window at all, which differs from a query that succeeds
  // but finds no monitor.
  std::optional<MonitorQuery> main_window_monitor() override { return window_monitor_; }
  MonitorQuery primary_monitor() override { return primary_; }
  void request_exit(int) override {}

 private:
  std::optional<MonitorQuery> window_monitor_;
  MonitorQuery primary_;
};

TEST(GetScreenResolution, MonitorOfTheWindowElseThePrimaryOne) {
  // A MonitorQuery is an expected holding an optional size: a size, an empty optional for no
  // monitor, or an error string.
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
  // The window's monitor wins when its query yields a size. When that query yields no monitor or
  // fails, the primary is used, and if the primary is also empty or failed there is no resolution.
  // With no main window the result is nullopt even though a primary exists. Sizes are formatted as
  // WIDTHxHEIGHT.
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
  // If pipe or fork fails, pid_ is not positive, nothing is read and name_ stays empty, which the
  // tests treat as a reason to skip.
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
      // -displayfd makes the server write the display number it chose, then a newline, to that
      // descriptor once it is ready, so no fixed number is needed. -noreset keeps the server up
      // when its last client leaves, and the RANDR switch follows the constructor argument.
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "2560x2048x24", "-noreset",
             "-nolisten", "tcp", extension_switch, "RANDR", static_cast<char*>(nullptr));
      // Reached only if exec fails; _exit skips the atexit handlers and stdio buffers copied from
      // the parent.
      _exit(127);
    }
    // The parent closes its write end so that a child that dies early yields end of file instead
    // of blocking the read.
    close(fds[1]);
    std::string number;
    char c;
    while (pid_ > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    // A number such as 99 becomes the display name :99.
    if (!number.empty()) name_ = ":" + number;
  }
  ~Xvfb() {
    if (pid_ > 0) {
      // SIGTERM stops the server and waitpid reaps it, so no zombie process remains.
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
// Counts each error and returns, so calls carry on; add_mode compares the count after syncing.
int count_x_error(Display*, XErrorEvent*) {
  ++x_errors;
  return 0;
}

// Gives the screen's output a mode line of this size and rate, as a monitor would offer it.
void add_mode(Display* display, const char* name, unsigned width, unsigned height, unsigned long dot_clock,
              unsigned h_total, unsigned v_total) {
  Window root = DefaultRootWindow(display);
  XRRScreenResources* resources = XRRGetScreenResources(display, root);
  // An ASSERT in a void helper only returns from the helper; the calling test goes on.
  ASSERT_TRUE(resources && resources->noutput > 0);
  XRRModeInfo* info = XRRAllocModeInfo(name, static_cast<int>(std::strlen(name)));
  info->width = width;
  info->height = height;
  info->dotClock = dot_clock;
  // Sync positions are fixed offsets past the visible size. The refresh rate is dotClock / (hTotal
  // * vTotal); for example, 148500000 / (2200 * 1125) = 60.
  info->hSyncStart = width + 88;
  info->hSyncEnd = width + 132;
  info->hTotal = h_total;
  info->vSyncStart = height + 4;
  info->vSyncEnd = height + 9;
  info->vTotal = v_total;
  RRMode mode = XRRCreateMode(display, root, info);
  XRRAddOutputMode(display, resources->outputs[0], mode);
  // XSync makes any error from creating or adding the mode arrive before the count is checked.
  XSync(display, False);
  EXPECT_EQ(x_errors, 0) << name;
  XRRFreeModeInfo(info);
  XRRFreeScreenResources(resources);
}

TEST(SystemDisplayModes, RatesOfARealXScreenComeFromItsModeLines) {
  Xvfb server;
  if (server.name().empty()) GTEST_SKIP() << "Xvfb did not start";
  // XOpenDisplay(nullptr) below reads DISPLAY, so it is pointed at the test server first.
  setenv("DISPLAY", server.name().c_str(), 1);
  Display* display = XOpenDisplay(nullptr);
  ASSERT_TRUE(display);
  XSetErrorHandler(count_x_error);
  // These totals give 60 and 144 Hz for the two landscape modes and just over 50 Hz, 123750000 /
  // (1200 * 2062), for the portrait one.
  add_mode(display, "1920x1080_60", 1920, 1080, 148500000, 2200, 1125);
  add_mode(display, "1920x1080_144", 1920, 1080, 356400000, 2200, 1125);
  add_mode(display, "1080x1920_50", 1080, 1920, 123750000, 1200, 2062);

  auto modes = platform::system_display_modes();
  // The portrait mode's just-over-50 Hz comes out as 50.
  EXPECT_EQ(get_refresh_rates(*modes, 1920, 1080), (std::vector<std::uint32_t>{144, 60}));
  EXPECT_EQ(get_refresh_rates(*modes, 1080, 1920), (std::vector<std::uint32_t>{50}));
  std::optional<platform::DisplayMode> current = modes->current();
  ASSERT_TRUE(current);
  // The current mode is the screen size given to Xvfb, not one of the added modes.
  EXPECT_EQ(current->width, 2560u);
  EXPECT_EQ(current->height, 2048u);
  XCloseDisplay(display);
}

// The connections opened after it and their RANDR requests, as the server's RECORD extension
// reports them.
class RandrRequests {
 public:
  // The defaulted ordering compares client and then minor opcode, which lets Request live in a
  // std::set.
  struct Request {
    XID client;  // the connection's resource base
    int minor;   // X_RRGetScreenResources, X_RRGetScreenResourcesCurrent, ...
    auto operator<=>(const Request&) const = default;
  };

  // control_ creates and stops the context, and data_ blocks inside XRecordEnableContext on the
  // worker thread. marker_ is opened only after recording has started, so it is recorded as a new
  // client.
  explicit RandrRequests(const std::string& display) {
    control_ = XOpenDisplay(display.c_str());
    data_ = XOpenDisplay(display.c_str());
    if (!control_ || !data_) throw std::runtime_error("cannot open " + display);
    int randr = 0, event_base = 0, error_base = 0;
    if (!XQueryExtension(control_, "RANDR", &randr, &event_base, &error_base))
      throw std::runtime_error("no RANDR");
    XRecordRange* range = XRecordAllocRange();
    // Selects every minor request of the RANDR major opcode, plus a notice for each client that
    // starts.
    range->ext_requests.ext_major = {static_cast<unsigned char>(randr), static_cast<unsigned char>(randr)};
    range->ext_requests.ext_minor = {0, 0xffff};
    range->client_started = True;
    // XRecordFutureClients covers only connections opened after the context, so control_ and data_
    // are left out.
    XRecordClientSpec clients = XRecordFutureClients;
    context_ = XRecordCreateContext(control_, 0, &clients, 1, &range, 1);
    XFree(range);
    if (!context_) throw std::runtime_error("no RECORD context");
    // The sync makes the context exist on the server before data_ enables it from the thread.
    XSync(control_, False);
    thread_ = std::thread([this] {
      XRecordEnableContext(data_, context_, &RandrRequests::on_data, reinterpret_cast<XPointer>(this));
    });
    std::unique_lock lock(mutex_);
    // Waits for the start-of-data callback, so connections opened after the constructor are sure
    // to be recorded.
    changed_.wait(lock, [this] { return enabled_; });
    marker_ = XOpenDisplay(display.c_str());
    if (!marker_) throw std::runtime_error("cannot open " + display);
  }
  ~RandrRequests() {
    // Disabling from control_ makes the blocked enable call on the worker return, so the thread
    // can be joined; the context is freed only after the join.
    XRecordDisableContext(control_, context_);
    XSync(control_, False);
    thread_.join();
    XRecordFreeContext(control_, context_);
    XCloseDisplay(marker_);
    XCloseDisplay(data_);
    XCloseDisplay(control_);
  }

  // The connections opened before this call (the server may hand a closed one's resource base to
  // the next), and what they sent.
  struct Seen {
    std::vector<XID> connections;
    std::set<Request> requests;
  };
  Seen seen() {
    // The server records requests in the order it runs them: once the marker's request shows, so
    // has every request that was answered before it.
    int range[4];
    // The marker sends GetScreenSizeRange and blocks until the reply arrives.
    XRRGetScreenSizeRange(marker_, DefaultRootWindow(marker_), &range[0], &range[1], &range[2], &range[3]);
    std::unique_lock lock(mutex_);
    // Waits until the callback has seen the marker's request and stored its id.
    changed_.wait(lock, [this] { return marker_client_ != 0; });
    Seen out;
    // The marker's own connection and requests are left out of the result.
    for (XID client : started_)
      if (client != marker_client_) out.connections.push_back(client);
    for (const Request& r : requests_)
      if (r.client != marker_client_) out.requests.insert(r);
    return out;
  }

 private:
  static void on_data(XPointer self_pointer, XRecordInterceptData* data) {
    auto* self = reinterpret_cast<RandrRequests*>(self_pointer);
    {
      std::lock_guard lock(self->mutex_);
      if (data->category == XRecordStartOfData) self->enabled_ = true;
      if (data->category == XRecordClientStarted) self->started_.push_back(data->id_base);
      if (data->category == XRecordFromClient && data->data_len > 0) {
        // Byte 1 of an extension request is its minor opcode.
        const int minor = data->data[1];
        // Only the marker asks for the size range.
        if (minor == X_RRGetScreenSizeRange) self->marker_client_ = data->id_base;
        self->requests_.insert({data->id_base, minor});
      }
    }
    // Notification happens outside the lock; both the constructor and seen() wait on this
    // condition.
    self->changed_.notify_all();
    // The callback must free each intercepted block.
    XRecordFreeData(data);
  }

  Display* control_ = nullptr;
  Display* data_ = nullptr;
  Display* marker_ = nullptr;
  XRecordContext context_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool enabled_ = false;
  XID marker_client_ = 0;
  std::vector<XID> started_;
  std::set<Request> requests_;
};

// The launcher asks from the window's thread: a request that makes the server probe its outputs
// (GetScreenResources, GetScreenInfo) holds the window for as long as the probe takes, and a new
// connection for each question adds the connection's set-up.
TEST(SystemDisplayModes, AskOneConnectionForTheCurrentStateWithoutProbing) {
  Xvfb server;
  if (server.name().empty()) GTEST_SKIP() << "Xvfb did not start";
  setenv("DISPLAY", server.name().c_str(), 1);
  // Recording starts before system_display_modes is called, so any connection it opens is seen.
  RandrRequests requests(server.name());
  auto modes = platform::system_display_modes();
  for (int i = 0; i < 3; ++i) {
    EXPECT_FALSE(modes->modes().empty());
    EXPECT_TRUE(modes->current());
  }
  const RandrRequests::Seen seen = requests.seen();
  // Three rounds of modes() and current() must share one connection, and none of its requests may
  // be GetScreenResources or GetScreenInfo, which make the server probe its outputs;
  // GetScreenResourcesCurrent must appear.
  ASSERT_EQ(seen.connections.size(), 1u) << "connections opened";
  for (const auto& r : seen.requests) {
    EXPECT_EQ(r.client, seen.connections[0]);
    EXPECT_NE(r.minor, X_RRGetScreenResources);
    EXPECT_NE(r.minor, X_RRGetScreenInfo);
  }
  EXPECT_TRUE(seen.requests.contains({seen.connections[0], X_RRGetScreenResourcesCurrent}));
}

// Asking a server without the extension for its screen information would end the program.
TEST(SystemDisplayModes, AServerWithoutRandrHasNoModesAndNoCurrentOne) {
  // Without RANDR there are no modes and no current mode, and the rate lookup returns an empty
  // list instead of failing.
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
