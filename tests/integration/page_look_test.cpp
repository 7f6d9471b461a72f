// The built page's look in the launcher's real WebKitGTK window on a private X server: for each
// state of the look table (web/e2e/look/look.json) the window starts with the state's stored
// settings and a backend that answers from the table, and the page is checked row by row by the
// same script the Chromium tests run (web/e2e/look/check.js). A picture of the window in each state
// goes to build/screenshots/webkit-<state>.png.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/app_context.hpp"
#include "app/embedded_assets.hpp"
#include "shell/gtk/gtk_app.hpp"
#include "shell/gtk/internal.hpp"
#include "shell/store.hpp"
#include "support/scratch_dir.hpp"
#include "support/xvfb.hpp"

namespace marloch {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

constexpr auto patience = 30s;
const fs::path look_dir = fs::path(MARLOCH_SOURCE_DIR) / "web/e2e/look";

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

const json& look_table() {
  static const json table = json::parse(read_text(look_dir / "look.json"));
  return table;
}

// One private X server for every test of the program: GTK opens its display once.
class PrivateDisplay : public ::testing::Environment {
 public:
  void SetUp() override {
    xvfb_ = std::make_unique<testing::Xvfb>();
    setenv("DISPLAY", xvfb_->display().c_str(), 1);
    root = fs::temp_directory_path() / ("marloch-look-test-" + std::to_string(getpid()));
    test::use_private_desktop_folders(root);
  }
  void TearDown() override {
    xvfb_.reset();
    // WebKit's helper processes may still be writing their storage there as the tests end.
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }

  static inline fs::path root;

 private:
  std::unique_ptr<testing::Xvfb> xvfb_;
};
const auto* const private_display = ::testing::AddGlobalTestEnvironment(new PrivateDisplay);

class PageLookTest : public ::testing::TestWithParam<std::string> {
 protected:
  const fs::path& root_ = PrivateDisplay::root;
};

// What the X server shows of the window. Unlike the web view's own snapshot it has what the
// compositor adds, the backdrop blurs among them.
GdkPixbuf* window_picture(GtkWindow* window) {
  if (!window) return nullptr;
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  return gdk_pixbuf_get_from_window(gdk_window, 0, 0, gdk_window_get_width(gdk_window),
                                    gdk_window_get_height(gdk_window));
}

bool save_window_picture(GtkWindow* window, const fs::path& png) {
  GdkPixbuf* picture = window_picture(window);
  if (!picture) return false;
  bool saved = gdk_pixbuf_save(picture, png.c_str(), "png", nullptr, nullptr);
  g_object_unref(picture);
  return saved;
}

// The fine-edge energy of a region: the sum of the brightness steps between neighbouring pixels.
// Dimming scales it by the dimmed brightness; a blur takes the steps away.
double edge_energy(GdkPixbuf* picture, int left, int top, int right, int bottom) {
  const guchar* pixels = gdk_pixbuf_get_pixels(picture);
  const int stride = gdk_pixbuf_get_rowstride(picture);
  const int channels = gdk_pixbuf_get_n_channels(picture);
  auto luma = [&](int x, int y) {
    const guchar* p = pixels + y * stride + x * channels;
    return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
  };
  double energy = 0;
  for (int y = top; y < bottom; ++y) {
    for (int x = left; x < right; ++x) {
      energy += std::abs(luma(x + 1, y) - luma(x, y)) + std::abs(luma(x, y + 1) - luma(x, y));
    }
  }
  return energy;
}

// The backend of a state: every command answers from the table; {"error": text} is a failure.
shell::CommandHandler answering(json answers) {
  return [answers = std::move(answers)](shell::AppHandle&, shell::PageCall call) {
    auto found = answers.find(call.name);
    if (found == answers.end()) return false;
    if (found->is_object() && found->contains("error")) {
      call.respond(std::unexpected(found->at("error").get<std::string>()));
    } else {
      call.respond(found->dump());
    }
    return true;
  };
}

const json& state_named(const std::string& name) {
  for (const json& s : look_table()["states"]) {
    if (s["name"] == name) return s;
  }
  throw std::runtime_error("no look state " + name);
}

// The launcher's window with the stored settings and the backend answers of a look state, its page
// loaded; null when it did not start. `started` sees the window before its page has drawn.
std::unique_ptr<shell::gtk::GtkApp> start_in_state(
    const json& state, const fs::path& data, const std::function<void(shell::gtk::GtkApp&)>& started = {}) {
  fs::create_directories(data);
  if (!shell::replace_file_contents(data / "settings.json", state.value("store", json::object()).dump()))
    return {};
  json answers = look_table()["answers"];
  answers.update(state.value("answers", json::object()));

  shell::AppBuilder builder;
  builder.plugin(std::make_unique<shell::StorePlugin>());
  builder.invoke_handler(answering(std::move(answers)));
  auto app = std::make_unique<shell::gtk::GtkApp>(
      std::move(builder), app::app_context(built_in_settings(), app::page_assets(), app::window_icon_png()),
      data);
  auto result = app->start();
  if (!result || *result) return {};
  if (started) started(*app);
  if (!app->wait_until([&] { return app->page_loaded(); }, patience)) return {};
  return app;
}

std::string look_check(shell::gtk::GtkApp& app, const std::string& state) {
  auto problems = app.run_script(read_text(look_dir / "check.js") + "\nreturn await lookCheck(" +
                                     look_table().dump() + ", " + json(state).dump() + ");",
                                 patience);
  return problems ? *problems : "check failed: " + problems.error();
}

TEST_P(PageLookTest, MatchesTheLookTable) {
  auto window = start_in_state(state_named(GetParam()), root_ / GetParam());
  ASSERT_TRUE(window) << "the window did not start";
  shell::gtk::GtkApp& app = *window;

  auto problems = json::parse(look_check(app, GetParam()), nullptr, false);
  EXPECT_EQ(problems, json::array()) << problems.dump(1);

  fs::path shot = fs::path(MARLOCH_BUILD_DIR) / "screenshots" / ("webkit-" + GetParam() + ".png");
  fs::create_directories(shot.parent_path());
  app.wait_until([] { return false; }, 300ms);  // a few frames for the X server to show the state
  EXPECT_TRUE(save_window_picture(shell::gtk::toplevel_of(app.handle(), "main"), shot));
}

std::vector<std::string> state_names() {
  std::vector<std::string> names;
  for (const json& s : look_table()["states"]) names.push_back(s["name"]);
  return names;
}

INSTANTIATE_TEST_SUITE_P(States, PageLookTest, ::testing::ValuesIn(state_names()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace marloch

namespace marloch {
namespace {

// The overlay of a dialog blurs the page beneath it, with compositing or without (where WebKit
// draws no backdrop-filter and the page draws the blur another way): the news list beside the
// SETUP dialog loses its sharp edges, not only its brightness. Dimming alone would keep 0.30 of
// their energy.
TEST_F(PageLookTest, TheSetupOverlayBlursTheNewsListBesideTheDialog) {
  auto window = start_in_state(state_named("rest"), root_ / "blur");
  ASSERT_TRUE(window) << "the window did not start";
  shell::gtk::GtkApp& app = *window;
  ASSERT_EQ(look_check(app, "rest"), "[]");
  GtkWindow* main = shell::gtk::toplevel_of(app.handle(), "main");
  auto picture = [&] {
    app.wait_until([] { return false; }, 300ms);  // a few frames for the X server to show it
    return window_picture(main);
  };
  GdkPixbuf* closed = picture();
  ASSERT_TRUE(closed);

  auto opened = app.run_script(
      "document.querySelector('.b-setup').click();"
      "const frame = () => new Promise((r) => requestAnimationFrame(r));"
      "while (!document.querySelector('.modal-overlay')) await frame();"
      "await frame(); await frame();"
      "while (document.getAnimations().some((a) => a.playState === 'running' &&"
      "       a.effect?.getComputedTiming().iterations !== Infinity)) await frame();"
      "return document.querySelector('.modal').getBoundingClientRect().right;",
      patience);
  ASSERT_TRUE(opened.has_value()) << opened.error();
  GdkPixbuf* open = picture();
  ASSERT_TRUE(open);

  // The list's entries to the right of the dialog.
  const int left = static_cast<int>(std::stod(*opened)) + 10;
  ASSERT_LT(left, 1000);
  const double kept = edge_energy(open, left, 110, 1090, 560) / edge_energy(closed, left, 110, 1090, 560);
  EXPECT_LT(kept, 0.15) << "the news list kept " << kept << " of its edge energy";
  fs::path shots = fs::path(MARLOCH_BUILD_DIR) / "screenshots";
  fs::create_directories(shots);
  gdk_pixbuf_save(open, (shots / "webkit-setup-blur.png").c_str(), "png", nullptr, nullptr);
  g_object_unref(closed);
  g_object_unref(open);
}

}  // namespace
}  // namespace marloch

namespace marloch {
namespace {

// Without compositing an endless CSS animation repaints at the display's rate, however small it
// is: the stylesheet holds the banner's pulsing dot, and each of the slider's pictures moves it on.
// Nothing on the page runs by itself.
TEST_F(PageLookTest, TheBannersDotPulsesInStepWithTheSlidersPictures) {
  auto window = start_in_state(state_named("banner"), root_ / "dot");
  ASSERT_TRUE(window) << "the window did not start";
  auto pulse = window->run_script(
      "const frame = () => new Promise((r) => requestAnimationFrame(r));"
      "while (!document.querySelector('.ub-dot')) await frame();"
      "await frame(); await frame();"  // the banner's transition starts a frame after it comes
      "while (document.getAnimations().some((a) => a.playState === 'running' &&"
      "       a.effect?.getComputedTiming().iterations !== Infinity)) await frame();"
      "const [dot] = document.querySelector('.ub-dot').getAnimations();"
      "const first = dot.currentTime;"
      "const until = Date.now() + 20000;"
      "while (dot.currentTime === first && Date.now() < until) await new Promise((r) => setTimeout(r, 50));"
      "return [dot.animationName, dot.playState, dot.currentTime > first,"
      "        document.getAnimations().filter((a) => a.playState === 'running').length];",
      patience);
  ASSERT_TRUE(pulse.has_value()) << pulse.error();
  EXPECT_EQ(json::parse(*pulse), json::parse(R"(["pulse-dot", "paused", true, 0])"));
}

}  // namespace
}  // namespace marloch

namespace marloch {
namespace {

// The mean brightness (0..1) of a region of a picture.
double brightness(cairo_surface_t* picture, int left, int top, int width, int height) {
  cairo_surface_flush(picture);
  const unsigned char* pixels = cairo_image_surface_get_data(picture);
  const int stride = cairo_image_surface_get_stride(picture);
  double sum = 0;
  for (int y = top; y < top + height; ++y) {
    for (int x = left; x < left + width; ++x) {
      std::uint32_t p;
      std::memcpy(&p, pixels + y * stride + x * 4, 4);
      sum += (0.299 * ((p >> 16) & 0xff) + 0.587 * ((p >> 8) & 0xff) + 0.114 * (p & 0xff)) / 255;
    }
  }
  return sum / (width * height);
}

// The first picture of the page that the window draws, the one with its title bar, already holds
// the slider's artwork: no picture without it comes first, to be drawn again a step later.
TEST_F(PageLookTest, TheFirstPictureWithTheTitleBarHoldsTheArtwork) {
  struct Pictures {
    GtkWidget* view = nullptr;
    bool copying = false;
    cairo_surface_t* first = nullptr;  // the first with the title bar's logo
  } pictures;
  auto window = start_in_state(state_named("rest"), root_ / "first", [&](shell::gtk::GtkApp& app) {
    GtkWindow* main = shell::gtk::toplevel_of(app.handle(), "main");
    ASSERT_TRUE(main);
    pictures.view = gtk_bin_get_child(GTK_BIN(main));
    // Each picture the view draws, drawn once more into a picture of its own.
    g_signal_connect_after(pictures.view, "draw", G_CALLBACK(+[](GtkWidget* view, cairo_t*, gpointer data) {
                             auto* p = static_cast<Pictures*>(data);
                             if (p->first || p->copying) return FALSE;
                             cairo_surface_t* copy = cairo_image_surface_create(
                                 CAIRO_FORMAT_RGB24, gtk_widget_get_allocated_width(view),
                                 gtk_widget_get_allocated_height(view));
                             cairo_t* cr = cairo_create(copy);
                             p->copying = true;
                             gtk_widget_draw(view, cr);
                             p->copying = false;
                             cairo_destroy(cr);
                             // The logo's letters, light on the title bar's dark.
                             if (brightness(copy, 15, 12, 160, 16) > 0.15) {
                               p->first = copy;
                             } else {
                               cairo_surface_destroy(copy);
                             }
                             return FALSE;
                           }),
                           &pictures);
  });
  ASSERT_TRUE(window) << "the window did not start";
  ASSERT_TRUE(window->wait_until([&] { return pictures.first != nullptr; }, patience));
  fs::path shot = fs::path(MARLOCH_BUILD_DIR) / "screenshots" / "webkit-first-picture.png";
  fs::create_directories(shot.parent_path());
  cairo_surface_write_to_png(pictures.first, shot.c_str());
  // The moon, left of the tower in front of it: bright in the artwork, the slider's dark without.
  EXPECT_GT(brightness(pictures.first, 355, 175, 20, 20), 0.5) << "see " << shot;
  cairo_surface_destroy(pictures.first);
}

}  // namespace
}  // namespace marloch
