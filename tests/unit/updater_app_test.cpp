// The helper's per-frame step with an injected clock, signature check and process starter.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "../support/recording_painter.hpp"
#include "../support/scratch_dir.hpp"
#include "updater/shapes.hpp"
#include "updater/updater_app.hpp"

namespace marloch::updater {
namespace {

using namespace std::chrono_literals;
using test::RecordingPainter;

// The area every frame is laid out in; a painted area equal to it means the whole window was
// repainted.
constexpr Rect window{{0, 0}, {520, 268}};

// Stands in for the platform: time is start plus the elapsed a test sets, every installer passed
// in is recorded as checked, and it counts as started, with true returned, only while trusted is
// set.
class FakeSystem final : public UpdaterSystem {
 public:
  std::chrono::steady_clock::time_point now() override {
    return start + std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed);
  }
  bool run_trusted_installer(const std::filesystem::path& installer) override {
    checked.push_back(installer);
    if (trusted) installers_started.push_back(installer);
    return trusted;
  }
  void start_program(const std::filesystem::path& program) override { programs_started.push_back(program); }

  const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::time_point() + 1000h;
  std::chrono::duration<double> elapsed{0};
  bool trusted = true;
  std::vector<std::filesystem::path> checked;
  std::vector<std::filesystem::path> installers_started;
  std::vector<std::filesystem::path> programs_started;
};

class UpdaterAppTest : public testing::Test {
 protected:
  // The versions given here are the ones the progress screen shows in its version line; an empty
  // exe is passed by the test that expects nothing started.
  UpdaterApp make_app(std::string exe = "/opt/marloch/marloch-launcher") {
    return UpdaterApp(system, Texture{5, 202, 230}, installer,
                      {.exe = exe, .current_version = "1.0.94", .new_version = "1.0.95"}, "Marloch Launcher");
  }
  void put_installer() { test::write_file(installer, "MZ installer"); }

  // One frame at t seconds after the app was made.
  FrameRequest frame_at(UpdaterApp& app, double t) {
    system.elapsed = std::chrono::duration<double>(t);
    painter = {};
    return app.update(painter, window);
  }
  // Texts are told apart by font size: 11 the status, 23 the title, 10 the countdown, 12 the
  // missing-installer note, 11.5 the version line. The dereference assumes that text was drawn.
  std::string status() const { return painter.text_of_size(11)->content; }
  std::string title() const { return painter.text_of_size(23)->content; }
  std::string countdown() const { return painter.text_of_size(10)->content; }
  bool shows_missing_note() const { return painter.text_of_size(12).has_value(); }

  test::ScratchDir dir;
  std::filesystem::path installer = dir / "pending-update.exe";
  FakeSystem system;
  RecordingPainter painter;
};

// While installing, the app asks to be repainted every 16 ms and stays open.
const FrameRequest progress_frame{.close = false, .repaint_after = 16ms};

// With no installer the countdown runs from 3 s in whole seconds of the clock, repainting every
// 200 ms, and the frame at 3 s both shows 0s and asks to close.
TEST_F(UpdaterAppTest, WithoutInstallerCountsDownAndClosesRunningNothing) {
  UpdaterApp app = make_app();
  struct Step {
    double t;
    const char* countdown;
    bool close;
  };
  for (const Step& step : {Step{0, "Closing in 3s\u2026", false},
                           {1, "Closing in 2s\u2026", false},
                           {2, "Closing in 1s\u2026", false},
                           {3, "Closing in 0s\u2026", true}}) {
    SCOPED_TRACE(step.t);
    EXPECT_EQ(frame_at(app, step.t), (FrameRequest{.close = step.close, .repaint_after = 200ms}));
    EXPECT_TRUE(shows_missing_note());
    EXPECT_EQ(countdown(), step.countdown);
  }
  // Closing: nothing drawn, no repaint asked for.
  EXPECT_EQ(frame_at(app, 3.1), FrameRequest{});
  EXPECT_TRUE(painter.shapes.empty());
  EXPECT_TRUE(system.checked.empty());
  EXPECT_TRUE(system.installers_started.empty());
  EXPECT_TRUE(system.programs_started.empty());
}

// The installer is checked and started during the first frame; frames up to 24 s never check it
// again, so a second run cannot happen.
TEST_F(UpdaterAppTest, RunsTheInstallerOnceInTheFirstFrame) {
  put_installer();
  UpdaterApp app = make_app();
  EXPECT_EQ(frame_at(app, 0), progress_frame);
  EXPECT_EQ(system.installers_started, std::vector{installer});
  for (double t : {0.016, 1.0, 12.0, 24.0}) frame_at(app, t);
  EXPECT_EQ(system.checked, std::vector{installer});
  EXPECT_EQ(system.installers_started, std::vector{installer});
}

TEST_F(UpdaterAppTest, PhaseTextsAndDotsFollowTheClock) {
  put_installer();
  UpdaterApp app = make_app();
  struct Step {
    double t;
    const char* status;
  };
  // Phase texts change at 4, 8 and 14 s; the dot count is pinned at these moments only, and falls
  // back to one dot at 3.34 s within the same phase.
  const Step steps[] = {{0, "Preparing installation."},
                        {2.5, "Preparing installation...."},
                        {3.34, "Preparing installation."},
                        {3.9, "Preparing installation."},
                        {4.0, "Installing files."},
                        {7.99, "Installing files.."},
                        {8.0, "Configuring launcher.."},
                        {14.0, "Finalizing."},
                        {24.99, "Finalizing.."}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.t);
    EXPECT_EQ(frame_at(app, step.t), progress_frame);
    EXPECT_EQ(status(), step.status);
    EXPECT_EQ(title(), "INSTALLING UPDATE");
    EXPECT_EQ(painter.text_of_size(23)->colour, (Rgba{255, 255, 255}));
    EXPECT_EQ(painter.text_of_size(11.5f)->content, "v1.0.94  \u2192  v1.0.95");
  }
}

// The completion look holds from 25 s until 27 s with the installer still on disk; the frame at 27
// s deletes it, starts the launcher once and closes without asking for a repaint.
TEST_F(UpdaterAppTest, FinishesAt25AndRestartsTheLauncherAt27) {
  put_installer();
  // Read-only installers are deleted too (on Windows this sets the read-only attribute).
  std::filesystem::permissions(installer, std::filesystem::perms::owner_read |
                                              std::filesystem::perms::group_read |
                                              std::filesystem::perms::others_read);
  UpdaterApp app = make_app();
  frame_at(app, 0);
  frame_at(app, 24.99);
  EXPECT_EQ(title(), "INSTALLING UPDATE");

  for (double t : {25.0, 26.99}) {
    SCOPED_TRACE(t);
    EXPECT_EQ(frame_at(app, t), progress_frame);
    EXPECT_EQ(title(), "UPDATE COMPLETE!");
    EXPECT_EQ(painter.text_of_size(23)->colour, (Rgba{78, 198, 100}));
    EXPECT_EQ(status(), "Launching new version\u2026");
    EXPECT_TRUE(std::filesystem::exists(installer));
    EXPECT_TRUE(system.programs_started.empty());
  }

  EXPECT_EQ(frame_at(app, 27.0), (FrameRequest{.close = true, .repaint_after = std::nullopt}));
  EXPECT_FALSE(std::filesystem::exists(installer));
  EXPECT_EQ(system.programs_started, std::vector<std::filesystem::path>{"/opt/marloch/marloch-launcher"});
  EXPECT_EQ(frame_at(app, 27.1), FrameRequest{});
  EXPECT_EQ(system.programs_started.size(), 1u);
  EXPECT_EQ(system.installers_started.size(), 1u);
}

// An empty exe still reaches the clean-up at 27 s: the installer goes, but no program is started.
TEST_F(UpdaterAppTest, EmptyExeDeletesTheInstallerAndStartsNothing) {
  put_installer();
  UpdaterApp app = make_app("");
  for (double t : {0.0, 25.0, 27.0}) frame_at(app, t);
  EXPECT_FALSE(std::filesystem::exists(installer));
  EXPECT_TRUE(system.programs_started.empty());
}

// Losing the installer mid-install switches to the missing-installer look and closes in that same
// frame, with no countdown; at 27 s nothing is restarted.
TEST_F(UpdaterAppTest, InstallerRemovedMidwayClosesAtOnceWithoutRestart) {
  put_installer();
  UpdaterApp app = make_app();
  frame_at(app, 0);
  frame_at(app, 9.9);
  std::filesystem::remove(installer);
  EXPECT_EQ(frame_at(app, 10), (FrameRequest{.close = true, .repaint_after = 200ms}));
  EXPECT_TRUE(shows_missing_note());
  EXPECT_EQ(frame_at(app, 27), FrameRequest{});
  EXPECT_TRUE(system.programs_started.empty());
}

// A failed signature check looks like a missing installer on screen: note shown, 200 ms repaints,
// close at 3 s. The file is checked once, never run and not deleted.
TEST_F(UpdaterAppTest, RejectedInstallerIsNeverRunAndIsLeftInPlace) {
  put_installer();
  system.trusted = false;
  UpdaterApp app = make_app();
  for (double t : {0.0, 1.0, 2.9}) {
    EXPECT_EQ(frame_at(app, t), (FrameRequest{.close = false, .repaint_after = 200ms}));
    EXPECT_TRUE(shows_missing_note());
  }
  EXPECT_EQ(frame_at(app, 3.0).close, true);
  EXPECT_EQ(system.checked.size(), 1u);
  EXPECT_TRUE(system.installers_started.empty());
  EXPECT_TRUE(system.programs_started.empty());
  EXPECT_TRUE(std::filesystem::exists(installer));
}

// The window paints a frame only where it differs from the one on screen. Every moment here is the
// test's clock, 16 ms apart as the helper asks, so nothing depends on the machine's speed.
class PaintedFrames : public UpdaterAppTest {
 protected:
  // One frame as the window sees it: its time and the area ShownFrame::take returned for it, empty
  // when nothing needed painting.
  struct Step {
    double t = 0;
    std::optional<Rect> painted{};
    std::string texts{};  // every text of the frame, in order
    bool band = false;    // whether the bar's band shows
  };

  // Drives a fresh app at fixed steps of the test clock, handing each frame to a ShownFrame; the
  // loop ends with the frame that asks to close, or after 10000 frames (160 s at 16 ms).
  std::vector<Step> run(double step) {
    UpdaterApp app = make_app();
    ShownFrame shown;
    std::vector<Step> steps;
    for (int i = 0; i < 10000; ++i) {
      system.elapsed = std::chrono::duration<double>(i * step);
      ShapeList frame;
      const FrameRequest request = app.update(frame, window);
      Step s{.t = i * step};
      for (const Shape& shape : frame.shapes) {
        if (shape.kind == Shape::text) s.texts += shape.content + "|";
        // The band is recognised as an unrounded fill spanning rows 192 to 199.
        s.band = s.band || (shape.kind == Shape::fill && shape.rect.min.y == 192 && shape.rect.max.y == 199 &&
                            shape.rounding == 0);
      }
      s.painted = shown.take(std::move(frame), window, true);
      steps.push_back(s);
      if (request.close) break;
    }
    return steps;
  }
};

// Each frame after the first falls into one case: no text change and no band in it or its
// predecessor paints nothing; a text change paints the whole window, or nothing for an empty
// frame; otherwise only the band moved and the painted area stays within the bar's rows.
TEST_F(PaintedFrames, OnlyWhatChangesIsPaintedOnTheProgressScreen) {
  put_installer();
  const std::vector<Step> steps = run(0.016);
  ASSERT_GE(steps.back().t, 27.0);
  EXPECT_EQ(steps.front().painted, window) << "the first frame is painted whole";
  int painted = 0;
  int completion_frames = 0;
  for (std::size_t i = 1; i < steps.size(); ++i) {
    const Step& s = steps[i];
    const Step& before = steps[i - 1];
    SCOPED_TRACE("t = " + std::to_string(s.t));
    if (s.painted) ++painted;
    if (s.painted && s.t >= 25.0) ++completion_frames;
    if (s.texts == before.texts && !s.band && !before.band) {
      EXPECT_FALSE(s.painted) << "nothing changed";
    } else if (s.texts != before.texts) {
      EXPECT_EQ(s.painted, s.texts.empty() ? std::nullopt : std::optional(window)) << "a text changed";
    } else {
      // Only the band moved: the bar's rows are painted, nothing else.
      ASSERT_TRUE(s.painted.has_value());
      EXPECT_GE(s.painted->min.x, 29);
      EXPECT_LE(s.painted->max.x, 492);
      EXPECT_GE(s.painted->min.y, 189);
      EXPECT_LE(s.painted->max.y, 202);
    }
  }
  // Of all frames at or after 25 s exactly one is painted, so the completion screen does not
  // change again before the close.
  EXPECT_EQ(completion_frames, 1) << "the completion look stands still for its 2 s";
  // The band is off the track for 120/696 of each sweep; only text changes are painted then.
  EXPECT_LT(painted, static_cast<int>(steps.size()) * 0.8);
}

// At 0.2 s steps the note screen changes only when the countdown text does, at 0, 1, 2 and 3 s;
// the run ends at 3 s, the frame that asks to close.
TEST_F(PaintedFrames, TheNoteIsPaintedOncePerCountdownStep) {
  const std::vector<Step> steps = run(0.2);
  std::vector<double> painted_at;
  for (const Step& s : steps)
    if (s.painted) painted_at.push_back(s.t);
  EXPECT_EQ(painted_at, (std::vector<double>{0, 1.0, 2.0, 3.0}));
}

}  // namespace
}  // namespace marloch::updater
