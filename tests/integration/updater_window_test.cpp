// The helper's window under Xvfb with a compositor, run in the test's process on a clock that the
// test turns, with the desktop's own signature check and program starts: its window, screenshots
// with pixel probes, and whole runs that end in a restarted launcher or in nothing run at all.
// GoogleTest before Xlib, whose macros (None, Bool) clash with its names.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xatom.h>
// clang-format on
#include <stb_image.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <thread>

#include "../support/recording_program.hpp"
#include "../support/scoped_env.hpp"
#include "../support/scratch_dir.hpp"
#include "../support/signed_programs.hpp"
#include "../support/virtual_display.hpp"
#include "settings/settings.hpp"
#include "updater/command_line.hpp"
#include "updater/desktop_system.hpp"
#include "updater/window.hpp"

namespace marloch::test {
namespace {

using namespace std::chrono_literals;

struct Pixel {
  int r, g, b;
};

class Screenshot {
 public:
  explicit Screenshot(const std::filesystem::path& png) {
    pixels_.reset(stbi_load(png.c_str(), &width_, &height_, nullptr, 3));
    if (!pixels_) throw std::runtime_error("cannot read " + png.string());
  }
  Pixel at(int x, int y) const {
    const unsigned char* p = pixels_.get() + (static_cast<std::size_t>(y) * width_ + x) * 3;
    return {p[0], p[1], p[2]};
  }

 private:
  struct Free {
    void operator()(unsigned char* p) const { stbi_image_free(p); }
  };
  std::unique_ptr<unsigned char, Free> pixels_;
  int width_ = 0;
  int height_ = 0;
};

// A full-screen magenta window under the helper, so its transparent corners can be told from black.
void show_magenta_backdrop(Display* x) {
  const int screen = DefaultScreen(x);
  XColor magenta{};
  XAllocNamedColor(x, DefaultColormap(x, screen), "magenta", &magenta, &magenta);
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  attributes.background_pixel = magenta.pixel;
  const Window w = XCreateWindow(x, DefaultRootWindow(x), 0, 0, 1920, 1080, 0, CopyFromParent, InputOutput,
                                 CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
  XMapWindow(x, w);
  XSync(x, False);
}

std::vector<std::string> atom_names(Display* x, Window w, const char* property) {
  Atom type;
  int format;
  unsigned long count, rest;
  unsigned char* data = nullptr;
  std::vector<std::string> names;
  if (XGetWindowProperty(x, w, XInternAtom(x, property, False), 0, 64, False, XA_ATOM, &type, &format, &count,
                         &rest, &data) == Success &&
      data) {
    const auto* atoms = reinterpret_cast<Atom*>(data);
    for (unsigned long i = 0; i < count; ++i) {
      char* name = XGetAtomName(x, atoms[i]);
      names.emplace_back(name);
      XFree(name);
    }
    XFree(data);
  }
  return names;
}

Screenshot take_screenshot(const VirtualDisplay& display, const std::string& name) {
  std::filesystem::create_directories(MARLOCH_SCREENSHOT_DIR);
  const std::filesystem::path shot = std::filesystem::path(MARLOCH_SCREENSHOT_DIR) / name;
  const std::string command = "DISPLAY=" + display.name() + " import -window root '" + shot.string() + "'";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
  return Screenshot(shot);
}

bool is_magenta(Pixel p) {
  return p.r > 240 && p.g < 15 && p.b > 240;
}
bool is_panel(Pixel p) {
  return p.r == 13 && p.g == 13 && p.b == 23;
}

// The first screenshot in which the helper's panel shows, and `also` holds (the picture is put to the
// window in several requests, so a screenshot can catch one half drawn): how long its first frame
// takes depends on the machine (software OpenGL compiles its shaders then), so no fixed wait is right.
Screenshot wait_for_panel(const VirtualDisplay& display, const std::string& name,
                          const std::function<bool(const Screenshot&)>& also = {}) {
  for (int i = 0;; ++i) {
    Screenshot screen = take_screenshot(display, name);
    if ((is_panel(screen.at(700 + 10, 406 + 150)) && (!also || also(screen))) || i == 100) return screen;
    std::this_thread::sleep_for(50ms);
  }
}

bool is_green_title(Pixel p) {
  return p.g > 150 && p.r < 120 && p.b < 150;
}

// The desktop's signature check and program starts on a clock that the test turns; what the helper
// asked of the desktop is recorded.
class TurnedClockDesktop final : public updater::DesktopSystem {
 public:
  using DesktopSystem::DesktopSystem;

  std::chrono::steady_clock::time_point now() override {
    const auto turned = start_ + elapsed_.load();
    if (!read_.exchange(true)) read_.notify_all();
    return running_free_ ? turned + (std::chrono::steady_clock::now() - start_) : turned;
  }
  // Turns the clock once the helper has read it: its timeline counts from that first reading, when
  // the window exists.
  void turn_to(std::chrono::milliseconds elapsed) {
    read_.wait(false);
    elapsed_ = elapsed;
  }
  // From past the timeline's end, the clock runs with the real one: whatever the window shows, it
  // closes within 2 s.
  void run_free_past_the_end() {
    elapsed_ = std::chrono::hours(1);
    running_free_ = true;
  }

  bool run_trusted_installer(const std::filesystem::path& installer) override {
    const bool ran = DesktopSystem::run_trusted_installer(installer);
    std::lock_guard lock(mutex_);
    checks_.push_back(ran);
    return ran;
  }
  void start_program(const std::filesystem::path& program) override {
    {
      std::lock_guard lock(mutex_);
      programs_started_.push_back(program);
    }
    DesktopSystem::start_program(program);
  }

  // Whether each installer check let the installer run; a false one started nothing.
  std::vector<bool> checks() {
    std::lock_guard lock(mutex_);
    return checks_;
  }
  std::vector<std::filesystem::path> programs_started() {
    std::lock_guard lock(mutex_);
    return programs_started_;
  }

 private:
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::atomic<std::chrono::milliseconds> elapsed_{std::chrono::milliseconds(0)};
  std::atomic<bool> running_free_{false};
  std::atomic<bool> read_{false};
  std::mutex mutex_;
  std::vector<bool> checks_;
  std::vector<std::filesystem::path> programs_started_;
};

// The helper's window loop on a thread of its own (the program runs it on its main thread), on the
// display that DISPLAY names when it starts. A test that ends early lets the clock run, so that the
// window closes.
class HelperWindow {
 public:
  HelperWindow(const std::vector<std::string>& args, const std::filesystem::path& installer,
               TurnedClockDesktop& system)
      : system_(system),
        exit_code_(
            std::async(std::launch::async, [options = updater::parse_command_line(args), installer, &system] {
              return updater::run_updater_window(options, installer, system);
            })) {}

  ~HelperWindow() {
    if (exit_code_.valid()) system_.run_free_past_the_end();
  }
  HelperWindow(const HelperWindow&) = delete;
  HelperWindow& operator=(const HelperWindow&) = delete;

  // The window loop's answer once it returns; none if it still runs after the wait (a hang).
  std::optional<int> wait_for_exit(std::chrono::seconds limit) {
    if (exit_code_.wait_for(limit) != std::future_status::ready) return std::nullopt;
    return exit_code_.get();
  }

 private:
  TurnedClockDesktop& system_;
  std::future<int> exit_code_;
};

class UpdaterWindowTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { signed_ = std::make_unique<SignedPrograms>(); }
  static void TearDownTestSuite() { signed_.reset(); }

  void SetUp() override {
    std::filesystem::create_directories(dir / "bin");
    std::filesystem::create_directories(installer.parent_path());
    // The helper runs an installer only from a folder of this user alone.
    std::filesystem::permissions(installer.parent_path(), std::filesystem::perms::owner_all);
    // Windows programs are started through `wine` when it is on PATH: this one records how.
    wine_record = write_recording_program(dir / "bin" / "wine");
    launcher_record = write_recording_program(launcher);
  }

  std::vector<std::string> helper_args() const {
    return {"--exe", launcher.string(), "--current-version", "1.0.94", "--new-version", "1.0.95"};
  }

  static inline std::unique_ptr<SignedPrograms> signed_;
  ScratchDir dir;
  std::filesystem::path installer = dir / "local" / "Marloch Launcher" / "pending-update.exe";
  std::filesystem::path launcher = dir / "marloch-launcher";
  std::filesystem::path wine_record, launcher_record;
  const ScopedEnv path{"PATH", (dir / "bin").string() + ":" + std::getenv("PATH")};
  const ScopedEnv trusted_root{"SSL_CERT_FILE", signed_->ca().string()};
  const ScopedEnv no_other_roots{"SSL_CERT_DIR", (dir / "no-system-certificates").string()};
};

using std::chrono::milliseconds;

TEST_F(UpdaterWindowTest, InstallsAndRestartsTheLauncherInItsWindow) {
  VirtualDisplay display;
  const ScopedEnv display_name("DISPLAY", display.name());
  show_magenta_backdrop(display.x());
  std::filesystem::copy_file(signed_->program("publisher"), installer);
  TurnedClockDesktop system(signed_->fingerprint("publisher"));
  HelperWindow helper(helper_args(), installer, system);

  const auto window = display.wait_for_window("Marloch Launcher");
  ASSERT_TRUE(window.has_value());
  XWindowAttributes attributes;
  XGetWindowAttributes(display.x(), *window, &attributes);
  EXPECT_EQ(attributes.x, 700);  // centred on the 1920 x 1080 screen
  EXPECT_EQ(attributes.y, 406);
  EXPECT_EQ(attributes.width, 520);
  EXPECT_EQ(attributes.height, 268);
  EXPECT_EQ(attributes.depth, 32) << "a visual with alpha, for the transparent corners";
  const auto state = atom_names(display.x(), *window, "_NET_WM_STATE");
  EXPECT_NE(std::find(state.begin(), state.end(), "_NET_WM_STATE_SKIP_TASKBAR"), state.end());
  EXPECT_NE(std::find(state.begin(), state.end(), "_NET_WM_STATE_ABOVE"), state.end());

  // The installer is started at once, silently, through wine, from the copy the helper checked.
  const auto wine = wait_for_record(wine_record);
  ASSERT_TRUE(wine.has_value());
  EXPECT_THAT(*wine, testing::AllOf(
                         testing::StartsWith(std::filesystem::current_path().string() + "\n/proc/self/fd/"),
                         testing::EndsWith("\n/S\n")));
  EXPECT_EQ(system.checks(), std::vector{true});

  // The progress screen shows until 25 s.
  const Screenshot screen = wait_for_panel(display, "updater-progress.png");
  struct Probe {
    const char* what;
    int x, y;  // in the window
    bool (*expect)(Pixel);
  };
  const Probe probes[] = {
      {"the rounded corner shows the desktop", 0, 0, is_magenta},
      {"beside the window the desktop", -5, 100, is_magenta},
      {"the panel", 10, 150, is_panel},
      {"the gold separator", 260, 61, [](Pixel p) { return p.r == 180 && p.g == 138 && p.b == 48; }},
      {"the goblin, right of its fade", 460, 162, [](Pixel p) { return p.g > p.r + 20 && p.g > p.b + 20; }},
  };
  for (const Probe& probe : probes) {
    const Pixel p = screen.at(700 + probe.x, 406 + probe.y);
    EXPECT_TRUE(probe.expect(p)) << probe.what << ": (" << p.r << ", " << p.g << ", " << p.b << ")";
  }
  // Somewhere along the title's row there is white text.
  bool title_drawn = false;
  for (int x = 80; x < 320 && !title_drawn; ++x) {
    const Pixel p = screen.at(700 + x, 406 + 116);
    title_drawn = p.r > 200 && p.g > 200 && p.b > 200;
  }
  EXPECT_TRUE(title_drawn);
  EXPECT_TRUE(system.programs_started().empty());

  // At 25 s the completion look: a green title over a full green bar.
  system.turn_to(milliseconds(25'000));
  const auto green_title = [](const Screenshot& s) {
    for (int x = 80; x < 320; ++x)
      if (is_green_title(s.at(700 + x, 406 + 116))) return true;
    return false;
  };
  const Screenshot complete = wait_for_panel(display, "updater-complete.png", green_title);
  EXPECT_TRUE(green_title(complete));
  const Pixel bar = complete.at(700 + 260, 406 + 195);
  EXPECT_TRUE(std::abs(bar.r - 68) <= 2 && std::abs(bar.g - 185) <= 2 && std::abs(bar.b - 95) <= 2)
      << bar.r << ", " << bar.g << ", " << bar.b;

  // 2 s later the installer goes, the launcher starts again with no arguments, and the window closes.
  system.turn_to(milliseconds(27'000));
  EXPECT_EQ(helper.wait_for_exit(std::chrono::seconds(60)), 0);
  EXPECT_EQ(system.programs_started(), std::vector{launcher});
  const auto restarted = wait_for_record(launcher_record);
  ASSERT_TRUE(restarted.has_value());
  EXPECT_EQ(*restarted, std::filesystem::current_path().string() + "\n");
  EXPECT_FALSE(std::filesystem::exists(installer));
}

TEST_F(UpdaterWindowTest, RunsNothingWithoutATrustedInstaller) {
  VirtualDisplay display;
  const ScopedEnv display_name("DISPLAY", display.name());
  using std::filesystem::perms;
  struct Case {
    const char* name;
    std::optional<std::string> installer_from;  // none: no installer
    bool trusting_the_test_publisher = false;   // else the built-in publisher
    perms folder = perms::owner_all;
  };
  // The built-in publisher signed none of the test's programs.
  const Case cases[] = {
      {"no installer", std::nullopt},
      {"signed by a test certificate", "publisher"},
      {"unsigned", "unsigned"},
      // Another user could have put it there, or swap it while it is checked.
      {"the publisher's, in a folder others can write", "publisher", true, perms::all},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(installer);
    if (c.installer_from) std::filesystem::copy_file(signed_->program(*c.installer_from), installer);
    std::filesystem::permissions(installer.parent_path(), c.folder);
    TurnedClockDesktop system(c.trusting_the_test_publisher ? signed_->fingerprint("publisher")
                                                            : built_in_settings().publisher);
    HelperWindow helper(helper_args(), installer, system);
    ASSERT_TRUE(display.wait_for_window("Marloch Launcher").has_value());
    system.turn_to(milliseconds(3'000));  // the note's end
    EXPECT_EQ(helper.wait_for_exit(std::chrono::seconds(60)), 0);
    EXPECT_EQ(system.checks(), c.installer_from ? std::vector{false} : std::vector<bool>{});
    EXPECT_TRUE(system.programs_started().empty());
    EXPECT_EQ(std::filesystem::exists(installer), c.installer_from.has_value()) << "left in place";
  }
}

TEST_F(UpdaterWindowTest, WithoutACompositorTheCornersAreSquare) {
  VirtualDisplay display(false);
  const ScopedEnv display_name("DISPLAY", display.name());
  show_magenta_backdrop(display.x());
  TurnedClockDesktop system(built_in_settings().publisher);
  HelperWindow helper({}, installer, system);
  ASSERT_TRUE(display.wait_for_window("Marloch Launcher").has_value());
  const Screenshot screen = wait_for_panel(display, "updater-no-compositor.png",
                                           [](const Screenshot& s) { return !is_magenta(s.at(700, 406)); });
  const Pixel corner = screen.at(700, 406);
  EXPECT_FALSE(is_magenta(corner)) << "the window covers its whole rectangle";
  EXPECT_TRUE(corner.r < 15 && corner.g < 15 && corner.b < 25)
      << corner.r << ", " << corner.g << ", " << corner.b;
  EXPECT_TRUE(is_panel(screen.at(700 + 10, 406 + 150)));
  system.turn_to(milliseconds(3'000));
  EXPECT_EQ(helper.wait_for_exit(std::chrono::seconds(60)), 0);
}

TEST_F(UpdaterWindowTest, WithoutADisplayEndsWith101AndRunsNothing) {
  std::filesystem::copy_file(signed_->program("publisher"), installer);
  const ScopedEnv no_display("DISPLAY", std::nullopt);
  const ScopedEnv no_wayland("WAYLAND_DISPLAY", std::nullopt);
  TurnedClockDesktop system(signed_->fingerprint("publisher"));
  EXPECT_EQ(updater::run_updater_window(updater::parse_command_line(helper_args()), installer, system),
            updater::exit_window_failed);
  EXPECT_TRUE(system.checks().empty());
  EXPECT_TRUE(system.programs_started().empty());
  EXPECT_TRUE(std::filesystem::exists(installer));
}

}  // namespace
}  // namespace marloch::test
