// The shapes each screen paints, in painting order, against the screens' geometry and colours.
#include <gtest/gtest.h>

#include <cmath>

#include "../support/recording_painter.hpp"
#include "updater/screens.hpp"
#include "updater/shapes.hpp"

namespace marloch::updater {
namespace {

using test::PaintedShape;
using test::RecordingPainter;

// Laid out in 520 × 268 points; without an image, centred text sits at the window's middle, x =
// 260.
constexpr Rect window{{0, 0}, {520, 268}};
constexpr Rgba accent{91, 143, 255};
constexpr Rgba white{255, 255, 255};
constexpr Rgba panel{13, 13, 23};
// The last two numbers are the texture's pixel width and height: the image tests scale 202 by
// 200/230, and they draw a 50×60 texture 50 wide and 60 tall.
constexpr Texture goblin{7, 202, 230};

// Compares each corner within 0.01, because the layout is worked out in float and expected values
// such as 338.35 are rounded.
void expect_rect_near(Rect actual, Rect expected, const std::string& where) {
  EXPECT_NEAR(actual.min.x, expected.min.x, 0.01) << where;
  EXPECT_NEAR(actual.min.y, expected.min.y, 0.01) << where;
  EXPECT_NEAR(actual.max.x, expected.max.x, 0.01) << where;
  EXPECT_NEAR(actual.max.y, expected.max.y, 0.01) << where;
}

// The count check is an ASSERT so the loop never indexes past the shorter list. The kind check is
// one too, because which fields are compared depends on the expected kind: text compares content,
// size, anchor and anchoring, and every other kind compares rectangle, rounding, stroke width and
// texture.
void expect_shapes(const std::vector<PaintedShape>& actual, const std::vector<PaintedShape>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const PaintedShape& a = actual[i];
    const PaintedShape& e = expected[i];
    const std::string where =
        "shape " + std::to_string(i) + (e.content.empty() ? "" : " \"" + e.content + "\"");
    ASSERT_EQ(a.kind, e.kind) << where;
    EXPECT_EQ(a.colour, e.colour) << where;
    if (e.kind == PaintedShape::text) {
      EXPECT_EQ(a.content, e.content) << where;
      EXPECT_EQ(a.size, e.size) << where;
      EXPECT_EQ(a.how, e.how) << where;
      EXPECT_NEAR(a.anchor.x, e.anchor.x, 0.01) << where;
      EXPECT_NEAR(a.anchor.y, e.anchor.y, 0.01) << where;
    } else {
      expect_rect_near(a.rect, e.rect, where);
      EXPECT_EQ(a.rounding, e.rounding) << where;
      EXPECT_EQ(a.width, e.width) << where;
      EXPECT_TRUE(a.texture == e.texture) << where;
    }
  }
}

PaintedShape fill(Rect r, float rounding, Rgba c) {
  return {.kind = PaintedShape::fill, .rect = r, .rounding = rounding, .colour = c};
}
PaintedShape text(std::string s, float size, Vec2 at, TextAnchor how, Rgba c) {
  return {.kind = PaintedShape::text,
          .colour = c,
          .content = std::move(s),
          .size = size,
          .anchor = at,
          .how = how};
}

ProgressScreen installing(float t, std::optional<Texture> texture = goblin) {
  return {.texture = texture,
          .current_version = "1.0.94",
          .new_version = "1.0.95",
          .finished = false,
          .t = t,
          .status = "Preparing installation.",
          .title_colour = white,
          .bar_colour = accent};
}

// Requiring exact rows 192 and 199 with zero rounding leaves out the track, which has rounding 4,
// and its highlight, which ends at row 193.
std::vector<PaintedShape> band_strips(const RecordingPainter& painter) {
  // The strips are the square fills on the track's rows after the track and its highlight.
  std::vector<PaintedShape> strips;
  for (const PaintedShape& s : painter.shapes)
    if (s.kind == PaintedShape::fill && s.rect.min.y == 192 && s.rect.max.y == 199 && s.rounding == 0)
      strips.push_back(s);
  return strips;
}

TEST(ProgressScreen, PaintsTheTableInOrderWithTheImage) {
  RecordingPainter painter;
  draw_progress_screen(painter, window, installing(0));

  std::vector<PaintedShape> expected{fill(window, 10, panel)};
  expected.push_back({.kind = PaintedShape::image,
                      .rect = {{338.35f, 66}, {514, 266}},
                      .colour = {255, 255, 255, 215},
                      .texture = goblin});
  // A fade step is half the drawn image width over 16: 202 × 200/230 = 175.65 points, half is
  // 87.83, and a step is 5.49. Each strip is one point wider than its step, so it overlaps the
  // next.
  const float fade = 202 * (200.0f / 230) * 0.5f / 16;
  // The strips darken the image's left half towards the panel colour, from alpha 210 at its left
  // edge to 0 at its middle.
  const std::uint8_t fade_alpha[] = {210, 184, 160, 138, 118, 99, 82, 66, 52, 40, 29, 20, 13, 7, 3, 0};
  for (int i = 0; i < 16; ++i)
    expected.push_back(fill({{338.35f + i * fade, 66}, {338.35f + i * fade + fade + 1, 266}}, 0,
                            {13, 13, 23, fade_alpha[i]}));
  expected.push_back(text("MARLOCH-WoW", 14, {20, 32}, TextAnchor::left_middle, accent));
  expected.push_back(text("255 Zod Server", 10, {500, 32}, TextAnchor::right_middle, {118, 134, 196}));
  expected.push_back(fill({{0, 60}, {520, 62}}, 0, {180, 138, 48}));
  // A black shadow at alpha 90, one point right of and below the title, is painted before the
  // white title.
  expected.push_back(text("INSTALLING UPDATE", 23, {198.6f, 117}, TextAnchor::centre, {0, 0, 0, 90}));
  expected.push_back(text("INSTALLING UPDATE", 23, {197.6f, 116}, TextAnchor::centre, white));
  expected.push_back(
      text("v1.0.94  \u2192  v1.0.95", 11.5f, {197.6f, 143}, TextAnchor::centre, {91, 143, 255, 200}));
  // The track spans 32 to 488 on rows 192 to 199; its highlight is inset two points at each end
  // and is one row high.
  expected.push_back(fill({{32, 192}, {488, 199}}, 4, {18, 20, 42}));
  expected.push_back(fill({{34, 192}, {486, 193}}, 0, {255, 255, 255, 8}));
  // t = 0: the band ends exactly at the track's left end, so no strip.
  expected.push_back(text("Preparing installation.", 11, {197.6f, 217}, TextAnchor::centre, {72, 74, 100}));
  expected.push_back(text("Do not close this window", 9, {260, 256}, TextAnchor::centre, {38, 40, 58}));
  expected.push_back(
      {.kind = PaintedShape::stroke, .rect = window, .rounding = 10, .width = 1, .colour = {28, 28, 52}});
  expect_shapes(painter.shapes, expected);
}

// The cases fit a band 120 points wide whose left edge is at -88 + 696 × phase. Phase 0.5 gives
// 260 to 380, phase 0 ends exactly at 32, and phase 0.83 starts at 489.7, past the track's right
// end at 488.
TEST(ProgressScreen, BandSweepsAcrossTheTrack) {
  struct Case {
    float phase;  // frac(0.55 t)
    int strips;
    float left;
    float right;  // right edge of the last strip
  };
  // The 120 points are split into 30 strips of 4; the last strip reaches one point past the band,
  // so 380 becomes 381 and 92 becomes 93.
  const Case cases[] = {
      {0.0f, 0, 0, 0},            // wholly left of the track
      {60.0f / 696, 30, 32, 93},  // entering: 32 to 92, clipped at the left end
      {0.5f, 30, 260, 381},       // the band covers 260 to 380
      {0.83f, 0, 0, 0},           // wholly right of the track
      {0.95f, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("phase " + std::to_string(c.phase));
    RecordingPainter painter;
    // t = (3 + phase) / 0.55 makes 0.55·t three whole cycles plus the phase, so each case also
    // checks that only the fraction of a cycle moves the band.
    draw_progress_screen(painter, window, installing((3 + c.phase) / 0.55f));
    const auto strips = band_strips(painter);
    ASSERT_EQ(strips.size(), static_cast<std::size_t>(c.strips));
    if (strips.empty()) continue;
    EXPECT_NEAR(strips.front().rect.min.x, c.left, 0.05);
    EXPECT_NEAR(strips.back().rect.max.x, c.right, 0.05);
    // Only red, green and blue are compared against the accent 91, 143, 255, since alpha varies
    // along the band.
    for (const auto& s : strips) EXPECT_EQ((s.colour.r << 16 | s.colour.g << 8 | s.colour.b), 0x5b8fff);
  }
  // Brightest in the middle of the band, dark at its ends.
  RecordingPainter painter;
  // Phase 0.5 puts the whole band on the track, so all 30 strips are present and index 15 is its
  // middle.
  draw_progress_screen(painter, window, installing(0.5f / 0.55f));
  const auto strips = band_strips(painter);
  EXPECT_LE(strips.front().colour.a, 1);
  EXPECT_GE(strips[15].colour.a, 89);
  EXPECT_LE(strips.back().colour.a, 12);
}

TEST(ProgressScreen, FinishedFillsTheBarWithAHalo) {
  ProgressScreen screen = installing(25.3f);
  screen.finished = true;
  screen.title_colour = {78, 198, 100};
  screen.bar_colour = {68, 185, 95};
  screen.status = "Launching new version\u2026";
  RecordingPainter painter;
  draw_progress_screen(painter, window, screen);

  EXPECT_EQ(painter.text_of_size(23)->content, "UPDATE COMPLETE!");
  EXPECT_EQ(painter.text_of_size(23)->colour, (Rgba{78, 198, 100}));
  // The highlight is found by its colour alone. The next two shapes must be the bar filled end to
  // end in bar_colour and a halo three points larger on each side, with rounding 6 at alpha 35. No
  // band strips come between them, and the status text follows right after.
  auto highlight = std::find_if(painter.shapes.begin(), painter.shapes.end(), [](const PaintedShape& s) {
    return s.colour == Rgba{255, 255, 255, 8};
  });
  ASSERT_NE(highlight, painter.shapes.end());
  expect_shapes({highlight + 1, highlight + 3}, {fill({{32, 192}, {488, 199}}, 4, {68, 185, 95}),
                                                 fill({{29, 189}, {491, 202}}, 6, {68, 185, 95, 35})});
  EXPECT_EQ((highlight + 3)->content, "Launching new version\u2026");
}

// An empty version drops out together with the arrow; when both are empty, no 11.5-point line is
// painted at all.
TEST(ProgressScreen, VersionLineVariants) {
  struct Case {
    const char* current;
    const char* next;
    std::optional<std::string> line;
  };
  const Case cases[] = {
      {"1.0.94", "1.0.95", "v1.0.94  \u2192  v1.0.95"},
      {"", "1.0.95", "v1.0.95"},
      {"1.0.94", "", "v1.0.94"},
      {"", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.current) + " / " + c.next);
    ProgressScreen screen = installing(1);
    screen.current_version = c.current;
    screen.new_version = c.next;
    RecordingPainter painter;
    draw_progress_screen(painter, window, screen);
    const auto line = painter.text_of_size(11.5f);
    ASSERT_EQ(line.has_value(), c.line.has_value());
    if (line) {
      EXPECT_EQ(line->content, *c.line);
    }
  }
}

// A 100×400 texture is scaled to 200 tall and so 50 wide, with its right edge at 514 and its top
// at 66. A 50×60 texture is under 200 and keeps its size, with its bottom still at 266. The centre
// line is 197.6 with either image, whatever its width.
TEST(ProgressScreen, ImageGeometryFollowsTheTexture) {
  struct Case {
    const char* name;
    std::optional<Texture> texture;
    std::optional<Rect> image;
    float centre_line;
  };
  const Case cases[] = {
      {"no texture", std::nullopt, std::nullopt, 260},
      {"tall image scaled to 200 points", Texture{3, 100, 400}, Rect{{464, 66}, {514, 266}}, 197.6f},
      {"small image at its own size", Texture{3, 50, 60}, Rect{{464, 206}, {514, 266}}, 197.6f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingPainter painter;
    draw_progress_screen(painter, window, installing(1, c.texture));
    std::vector<Rect> images;
    int fade_strips = 0;
    for (const auto& s : painter.shapes) {
      if (s.kind == PaintedShape::image) images.push_back(s.rect);
      // Fade strips are told apart from the panel fill by the panel's red 13 with an alpha other
      // than 255.
      if (s.kind == PaintedShape::fill && s.colour.r == 13 && s.colour.a != 255) ++fade_strips;
    }
    ASSERT_EQ(images.size(), c.image ? 1u : 0u);
    if (c.image) {
      expect_rect_near(images[0], *c.image, c.name);
    }
    EXPECT_EQ(fade_strips, c.image ? 16 : 0);
    // Sizes 23, 11.5 and 11 are the title, the version line and the status; the footer is left out
    // because it stays at 260.
    for (float size : {23.0f, 11.5f, 11.0f})
      EXPECT_NEAR(painter.text_of_size(size)->anchor.x, c.centre_line, 0.01) << size;
  }
}

// The countdown shows 3 minus the whole seconds elapsed, floored and never below 0: 0.99 still
// shows 3, 2.5 shows 1 and 10 shows 0. The given name goes into the note after its line break, and
// the screen has no header, image or bar.
TEST(MissingInstallerScreen, NoteAndCountdown) {
  struct Case {
    float t;
    const char* countdown;
  };
  const Case cases[] = {{0, "Closing in 3s\u2026"}, {0.99f, "Closing in 3s\u2026"},
                        {1, "Closing in 2s\u2026"}, {2.5f, "Closing in 1s\u2026"},
                        {3, "Closing in 0s\u2026"}, {10, "Closing in 0s\u2026"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    RecordingPainter painter;
    draw_missing_installer_screen(painter, window, c.t, "Marloch Launcher");
    expect_shapes(
        painter.shapes,
        {fill(window, 10, panel),
         text("This tool is launched automatically by\nMarloch Launcher when an update is available.", 12,
              {260, 134}, TextAnchor::centre, {72, 74, 100}),
         text(c.countdown, 10, {260, 252}, TextAnchor::centre, {48, 50, 70}),
         {.kind = PaintedShape::stroke, .rect = window, .rounding = 10, .width = 1, .colour = {28, 28, 52}}});
  }
}

// What of a frame differs from the one before: nothing, the bar's rows, or the whole panel.
TEST(ChangedArea, CoversWhatChangedAndNothingElse) {
  const auto progress = [](float t, std::string_view status = "Preparing installation.") {
    ProgressScreen screen = installing(t);
    screen.status = status;
    RecordingPainter painter;
    draw_progress_screen(painter, window, screen);
    return painter;
  };
  const auto note = [](float t) {
    RecordingPainter painter;
    draw_missing_installer_screen(painter, window, t, "Marloch Launcher");
    return painter;
  };
  ProgressScreen done = installing(25.1f);
  done.finished = true;
  RecordingPainter finished;
  draw_progress_screen(finished, window, done);
  // Phase 0.5 puts the band mid-track. Phase 0.9 is past 0.83, where the band lies wholly right of
  // the track, and 0.05 more time only moves it to 0.9275.
  const float on_track = 0.5f / 0.55f;  // the band in the middle of the track
  const float off_track = 0.9f / 0.55f;
  // These are the finished halo's rows 189 to 202 from x = 29, reaching one point past the halo's
  // right edge at 491.
  constexpr Rect bar_rows{{29, 189}, {492, 202}};

  struct Case {
    const char* name;
    RecordingPainter before;
    RecordingPainter after;
    std::optional<Rect> area;
  };
  // A change confined to the band gives bar rows. A changed text, or a first frame against an
  // empty painter, gives the whole window. Two notes whose countdown text is the same, as at 0.2
  // and 0.8 (both 3), give nothing.
  const Case cases[] = {
      {"the same frame", progress(on_track), progress(on_track), std::nullopt},
      {"the band off the track both times", progress(off_track), progress(off_track + 0.05f), std::nullopt},
      {"the band moved", progress(on_track), progress(on_track + 0.016f), bar_rows},
      {"the band left the track", progress(on_track), progress(off_track), bar_rows},
      {"the band came back", progress(off_track), progress(on_track), bar_rows},
      {"a dot more", progress(off_track), progress(off_track, "Preparing installation.."), window},
      {"finished", progress(off_track), finished, window},
      {"the note within one second", note(0.2f), note(0.8f), std::nullopt},
      {"the countdown", note(0.8f), note(1.0f), window},
      {"nothing on screen yet", {}, note(0), window},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto area = changed_area(c.before, c.after, window);
    ASSERT_EQ(area.has_value(), c.area.has_value());
    if (!area) continue;
    // Whole-window cases must match exactly; band cases only need to lie within the bar's rows, so
    // the tight bounds are left to changed_area.
    if (*c.area == window) {
      EXPECT_EQ(*area, window);
    } else {
      // Whole points, within the bar's rows and the margin of its strips' edges.
      for (float v : {area->min.x, area->min.y, area->max.x, area->max.y}) EXPECT_EQ(v, std::floor(v));
      EXPECT_GE(area->min.x, c.area->min.x);
      EXPECT_GE(area->min.y, c.area->min.y);
      EXPECT_LE(area->max.x, c.area->max.x);
      EXPECT_LE(area->max.y, c.area->max.y);
    }
  }
}

}  // namespace
}  // namespace marloch::updater
