// The built page's look in the launcher's real WebKitGTK window on a private X server: for each
// state of the look table (web/e2e/look/look.json) the window starts with the state's stored
// settings and a backend that answers from the table, and the page is checked row by row by the
// same script the Chromium tests run (web/e2e/look/check.js). A picture of the window in each state
// goes to build/screenshots/webkit-<state>.png.
#include <cstdlib>
#include <filesystem>
#include <fstream>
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

class PageLookTest : public ::testing::TestWithParam<std::string> {
 protected:
  static void SetUpTestSuite() {
    xvfb_ = new testing::Xvfb;
    setenv("DISPLAY", xvfb_->display().c_str(), 1);
    root_ = fs::temp_directory_path() / ("marloch-look-test-" + std::to_string(getpid()));
    test::use_private_desktop_folders(root_);
  }
  static void TearDownTestSuite() {
    delete xvfb_;
    // WebKit's helper processes may still be writing their storage there as the suite ends.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }

  static inline testing::Xvfb* xvfb_ = nullptr;
  static inline fs::path root_;
};

// What the X server shows of the window. Unlike the web view's own snapshot it has what the
// compositor adds, the backdrop blurs among them.
bool save_window_picture(GtkWindow* window, const fs::path& png) {
  if (!window) return false;
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  GdkPixbuf* picture = gdk_pixbuf_get_from_window(gdk_window, 0, 0, gdk_window_get_width(gdk_window),
                                                  gdk_window_get_height(gdk_window));
  if (!picture) return false;
  bool saved = gdk_pixbuf_save(picture, png.c_str(), "png", nullptr, nullptr);
  g_object_unref(picture);
  return saved;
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

TEST_P(PageLookTest, MatchesTheLookTable) {
  const json& table = look_table();
  const json* state = nullptr;
  for (const json& s : table["states"]) {
    if (s["name"] == GetParam()) state = &s;
  }
  ASSERT_NE(state, nullptr);

  fs::path data = root_ / GetParam();
  fs::create_directories(data);
  ASSERT_TRUE(
      shell::replace_file_contents(data / "settings.json", state->value("store", json::object()).dump()));
  json answers = table["answers"];
  answers.update(state->value("answers", json::object()));

  shell::AppBuilder builder;
  builder.plugin(std::make_unique<shell::StorePlugin>());
  builder.invoke_handler(answering(std::move(answers)));
  shell::gtk::GtkApp app(std::move(builder),
                         app::app_context(built_in_settings(), app::page_assets(), app::window_icon_png()),
                         data);
  auto started = app.start();
  ASSERT_TRUE(started.has_value() && !*started) << (started ? "ended at start" : started.error());
  ASSERT_TRUE(app.wait_until([&] { return app.page_loaded(); }, patience)) << "the page did not load";

  auto problems = app.run_script(read_text(look_dir / "check.js") + "\nreturn await lookCheck(" +
                                     table.dump() + ", " + json(GetParam()).dump() + ");",
                                 patience);
  ASSERT_TRUE(problems.has_value()) << problems.error();
  EXPECT_EQ(json::parse(*problems), json::array()) << json::parse(*problems).dump(1);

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
