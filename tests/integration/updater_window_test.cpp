// The real helper under Xvfb with a compositor: its window, a screenshot with pixel probes, and whole
// runs that end in a restarted launcher or in nothing run at all.
// GoogleTest before Xlib, whose macros (None, Bool) clash with its names.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xatom.h>
// clang-format on
#include <stb_image.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "../support/recording_program.hpp"
#include "../support/scratch_dir.hpp"
#include "../support/signed_programs.hpp"
#include "../support/virtual_display.hpp"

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

  std::map<std::string, std::string> environment(const std::string& display) const {
    return {{"DISPLAY", display},
            {"LOCALAPPDATA", (dir / "local").string()},
            {"PATH", (dir / "bin").string() + ":" + std::getenv("PATH")},
            {"SSL_CERT_FILE", signed_->ca().string()},
            {"SSL_CERT_DIR", (dir / "no-system-certificates").string()}};
  }

  std::vector<std::string> helper_args() const {
    return {"--exe", launcher.string(), "--current-version", "1.0.94", "--new-version", "1.0.95"};
  }

  // What the helper starts writes its record a moment after it starts; the helper is gone by now.
  static bool stays_absent(const std::filesystem::path& record) {
    std::this_thread::sleep_for(500ms);
    return !std::filesystem::exists(record);
  }

  static inline std::unique_ptr<SignedPrograms> signed_;
  ScratchDir dir;
  std::filesystem::path installer = dir / "local" / "Marloch Launcher" / "pending-update.exe";
  std::filesystem::path launcher = dir / "marloch-launcher";
  std::filesystem::path wine_record, launcher_record;
};

TEST_F(UpdaterWindowTest, InstallsAndRestartsTheLauncherInItsWindow) {
  VirtualDisplay display;
  show_magenta_backdrop(display.x());
  std::filesystem::copy_file(signed_->program("publisher"), installer);
  std::vector<std::string> argv{MARLOCH_UPDATER_DEV, signed_->fingerprint("publisher")};
  for (const auto& a : helper_args()) argv.push_back(a);
  ChildProcess helper(argv, environment(display.name()));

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

  // The progress screen shows for 25 s.
  const Screenshot screen = wait_for_panel(display, "updater-progress.png");
  struct Probe {
    const char* what;
    int x, y;  // in the window
    bool (*expect)(Pixel);
  };
  const Probe probes[] = {
      {"the rounded corner shows the desktop", 0, 0,
       [](Pixel p) { return p.r > 240 && p.g < 15 && p.b > 240; }},
      {"beside the window the desktop", -5, 100, [](Pixel p) { return p.r > 240 && p.g < 15 && p.b > 240; }},
      {"the panel", 10, 150, [](Pixel p) { return p.r == 13 && p.g == 13 && p.b == 23; }},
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

  // 25 s of progress and 2 s of completion, then the launcher again, with no arguments.
  EXPECT_EQ(helper.wait_for_exit(60s), 0);
  const auto restarted = wait_for_record(launcher_record);
  ASSERT_TRUE(restarted.has_value());
  EXPECT_EQ(*restarted, std::filesystem::current_path().string() + "\n");
  EXPECT_FALSE(std::filesystem::exists(installer));
}

TEST_F(UpdaterWindowTest, RunsNothingWithoutATrustedInstaller) {
  VirtualDisplay display;
  using std::filesystem::perms;
  struct Case {
    const char* name;
    std::optional<std::string> installer_from;  // none: no installer
    bool trusting_the_test_publisher = false;   // else the production helper
    perms folder = perms::owner_all;
  };
  // The production helper trusts only the built-in publisher, which signed none of the test's programs.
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
    std::vector<std::string> argv{MARLOCH_UPDATER};
    if (c.trusting_the_test_publisher) argv = {MARLOCH_UPDATER_DEV, signed_->fingerprint("publisher")};
    for (const auto& a : helper_args()) argv.push_back(a);
    ChildProcess helper(argv, environment(display.name()));
    ASSERT_TRUE(display.wait_for_window("Marloch Launcher").has_value());
    EXPECT_EQ(helper.wait_for_exit(30s), 0);  // after the 3 s note
    EXPECT_TRUE(stays_absent(wine_record));
    EXPECT_TRUE(stays_absent(launcher_record));
    EXPECT_EQ(std::filesystem::exists(installer), c.installer_from.has_value()) << "left in place";
  }
}

TEST_F(UpdaterWindowTest, WithoutACompositorTheCornersAreSquare) {
  VirtualDisplay display(false);
  show_magenta_backdrop(display.x());
  ChildProcess helper({MARLOCH_UPDATER}, environment(display.name()));
  ASSERT_TRUE(display.wait_for_window("Marloch Launcher").has_value());
  const Screenshot screen = wait_for_panel(display, "updater-no-compositor.png",  // up for 3 s
                                           [](const Screenshot& s) { return !is_magenta(s.at(700, 406)); });
  const Pixel corner = screen.at(700, 406);
  EXPECT_FALSE(is_magenta(corner)) << "the window covers its whole rectangle";
  EXPECT_TRUE(corner.r < 15 && corner.g < 15 && corner.b < 25)
      << corner.r << ", " << corner.g << ", " << corner.b;
  EXPECT_TRUE(is_panel(screen.at(700 + 10, 406 + 150)));
  EXPECT_EQ(helper.wait_for_exit(30s), 0);
}

TEST_F(UpdaterWindowTest, WithoutADisplayEndsWith101AndRunsNothing) {
  std::filesystem::copy_file(signed_->program("publisher"), installer);
  std::vector<std::string> argv{MARLOCH_UPDATER_DEV, signed_->fingerprint("publisher")};
  for (const auto& a : helper_args()) argv.push_back(a);
  auto env = environment("");
  env["WAYLAND_DISPLAY"] = "";
  ChildProcess helper(argv, env);
  EXPECT_EQ(helper.wait_for_exit(30s), 101);
  EXPECT_TRUE(stays_absent(wine_record));
  EXPECT_TRUE(stays_absent(launcher_record));
  EXPECT_TRUE(std::filesystem::exists(installer));
}

}  // namespace
}  // namespace marloch::test
