/*
 * Paints the helper's two screens through a Painter in panel coordinates. The progress screen may
 * fade the artwork into the panel, then draws the header and its rule, a shadowed title, the
 * version line, and a track holding either a sweeping band or a full bar, followed by the status
 * and footer. The missing-installer screen shows a centred note and a countdown. Each call
 * repaints the whole picture from its arguments alone, and both screens stroke the border last.
 */
#include "updater/screens.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace marloch::updater {
namespace {

// These colours are opaque because Rgba's alpha defaults to 255; with_alpha lowers it where a
// screen needs translucency.
constexpr Rgba panel_colour{13, 13, 23};
constexpr Rgba border_colour{28, 28, 52};
constexpr Rgba accent_colour{91, 143, 255};
constexpr Rgba subtitle_colour{118, 134, 196};
constexpr Rgba gold_colour{180, 138, 48};
constexpr Rgba track_colour{18, 20, 42};
constexpr Rgba status_colour{72, 74, 100};
constexpr Rgba footer_colour{38, 40, 58};
constexpr Rgba countdown_colour{48, 50, 70};

// Fill and border both use this radius so the stroke follows the panel's rounded edge.
constexpr float corner_radius = 10;
constexpr float max_image_height = 200;
// Each gradient is approximated by this many rectangles; more strips give smoother steps but add
// more shapes to every frame.
constexpr int fade_strips = 16;
constexpr int band_strips = 30;
constexpr float band_width = 120;
// One full pass of the band takes 1 / 0.55, about 1.82 s.
constexpr float sweeps_per_second = 0.55f;

Rgba with_alpha(Rgba colour, float alpha) {
  // Alpha is clamped to 0..255 and then truncated, so 89.6 becomes 89 and any negative value
  // becomes 0.
  colour.a = static_cast<std::uint8_t>(std::floor(std::clamp(alpha, 0.0f, 255.0f)));
  return colour;
}

// The band runs from wholly left of the track to wholly right of it, so one sweep covers the track
// width plus two band widths, 456 + 240 = 696 points. Only the part inside the track is drawn, as
// strips whose alpha is 90 * (1 - d²), with d running from 0 at the band's middle to 1 at its
// ends.
void draw_band(Painter& painter, Rect track, float t, Rgba colour) {
  const float sweep = track.max.x - track.min.x + 2 * band_width;
  const float phase = t * sweeps_per_second;
  // The fractional phase places the band: at t = 1 s the phase is 0.55, so start = 0.55 * 696 -
  // 120 = 262.8 points right of the track's left edge.
  const float start = (phase - std::floor(phase)) * sweep + track.min.x - band_width;
  const float left = std::max(start, track.min.x);
  const float right = std::min(start + band_width, track.max.x);
  // At the ends of a sweep the band lies wholly outside the track, and no shapes are added.
  if (left >= right) return;
  const float strip = (right - left) / band_strips;
  for (int i = 0; i < band_strips; ++i) {
    const float z = left + static_cast<float>(i) / band_strips * (right - left);
    // At the band's centre from_middle is 0, giving that strip the full alpha of 90.
    const float from_middle = 2 * std::fabs((z - start) / band_width - 0.5f);
    // Each strip is one point wider than its step, so neighbouring strips overlap and no seam
    // shows between them.
    painter.fill_rect({{z, track.min.y}, {z + strip + 1, track.max.y}}, 0,
                      with_alpha(colour, (1 - from_middle * from_middle) * 90));
  }
}

}  // namespace

std::string version_line(std::string_view current_version, std::string_view new_version) {
  if (!current_version.empty() && !new_version.empty())
    return "v" + std::string(current_version) + "  \u2192  v" + std::string(new_version);
  if (!current_version.empty()) return "v" + std::string(current_version);
  if (!new_version.empty()) return "v" + std::string(new_version);
  return {};
}

void draw_progress_screen(Painter& painter, Rect panel, const ProgressScreen& screen) {
  const Vec2 min = panel.min;
  const Vec2 max = panel.max;
  const float centre = (min.x + max.x) / 2;

  painter.fill_rect(panel, corner_radius, panel_colour);

  // Without a texture the artwork is skipped and the title block returns to the panel's centre.
  if (screen.texture) {
    const auto w = static_cast<float>(screen.texture->width);
    const auto h = static_cast<float>(screen.texture->height);
    // Taller images are scaled down to 200 points with their aspect kept, so a 230-high image
    // becomes 200 high and 202 * 200 / 230 ≈ 175.7 wide.
    const float dh = std::min(h, max_image_height);
    const float dw = dh / h * w;
    // The image sits in the bottom-right corner, 6 points from the right edge and 2 from the
    // bottom.
    const float x0 = max.x - dw - 6;
    const float y0 = max.y - dh - 2;
    painter.image(*screen.texture, {{x0, y0}, {x0 + dw, y0 + dh}}, {255, 255, 255, 215});
    // Strips of panel colour, densest at the image's left edge, blend it into the panel.
    const float fade = std::min(dw * 0.5f, 140.0f);
    // Strip i gets alpha 210 * (1 - i/16)², which is 210 at the image's left edge and truncates to
    // 0 at i = 15.
    const float strip = fade / fade_strips;
    for (int i = 0; i < fade_strips; ++i) {
      const float left = x0 + static_cast<float>(i) * strip;
      const float rest = 1 - static_cast<float>(i) / fade_strips;
      painter.fill_rect({{left, y0}, {left + strip + 1, y0 + dh}}, 0,
                        with_alpha(panel_colour, rest * rest * 210));
    }
  }

  // Left of centre when the image takes the right-hand side.
  const float x = screen.texture ? min.x + 197.6f : centre;
  painter.text("MARLOCH-WoW", 14, {min.x + 20, min.y + 32}, TextAnchor::left_middle, accent_colour);
  painter.text("255 Zod Server", 10, {max.x - 20, min.y + 32}, TextAnchor::right_middle, subtitle_colour);
  painter.fill_rect({{min.x, min.y + 60}, {max.x, min.y + 62}}, 0, gold_colour);

  const std::string_view title = screen.finished ? "UPDATE COMPLETE!" : "INSTALLING UPDATE";
  // A black copy one point right and one point down, at alpha 90, is drawn first as the title's
  // shadow.
  painter.text(title, 23, {x + 1, min.y + 117}, TextAnchor::centre, {0, 0, 0, 90});
  painter.text(title, 23, {x, min.y + 116}, TextAnchor::centre, screen.title_colour);
  // The version line is left out when both versions are empty.
  if (const std::string line = version_line(screen.current_version, screen.new_version); !line.empty())
    painter.text(line, 11.5f, {x, min.y + 143}, TextAnchor::centre, with_alpha(accent_colour, 200));

  // The track is 456 by 7 points at a fixed offset from the panel's top-left corner, whatever the
  // panel's size.
  const Rect track{{min.x + 32, min.y + 192}, {min.x + 488, min.y + 199}};
  painter.fill_rect(track, 4, track_colour);
  // A faint one-point highlight runs along the track's top edge.
  painter.fill_rect({{track.min.x + 2, track.min.y}, {track.min.x + 454, track.min.y + 1}}, 0,
                    {255, 255, 255, 8});
  // When finished, the track is filled solid and a glow 3 points larger on every side is laid over
  // it at alpha 35.
  if (screen.finished) {
    painter.fill_rect(track, 4, screen.bar_colour);
    painter.fill_rect({{track.min.x - 3, track.min.y - 3}, {track.min.x + 459, track.min.y + 10}}, 6,
                      with_alpha(screen.bar_colour, 35));
  } else {
    // The band's position depends only on screen.t, so the same t always yields the same shapes.
    draw_band(painter, track, screen.t, screen.bar_colour);
  }

  painter.text(screen.status, 11, {x, min.y + 217}, TextAnchor::centre, status_colour);
  // The footer stays centred on the panel even when the title block moves left.
  painter.text("Do not close this window", 9, {centre, max.y - 12}, TextAnchor::centre, footer_colour);
  // The border is stroked last so that nothing painted earlier covers it.
  painter.stroke_rect(panel, corner_radius, 1, border_colour);
}

void draw_missing_installer_screen(Painter& painter, Rect panel, float t, std::string_view product_name) {
  const Vec2 min = panel.min;
  const Vec2 max = panel.max;
  const float centre = (min.x + max.x) / 2;
  painter.fill_rect(panel, corner_radius, panel_colour);
  // The product name goes into the second line of a two-line block centred on the panel.
  painter.text("This tool is launched automatically by\n" + std::string(product_name) +
                   " when an update is available.",
               12, {centre, (min.y + max.y) / 2}, TextAnchor::centre, status_colour);
  // The countdown rounds up and stops at 0: t = 0.4 shows 3s, t = 2.1 shows 1s, and from t = 3 on
  // it shows 0s.
  const int seconds_left = static_cast<int>(std::ceil(std::max(3 - t, 0.0f)));
  painter.text("Closing in " + std::to_string(seconds_left) + "s\u2026", 10, {centre, max.y - 16},
               TextAnchor::centre, countdown_colour);
  painter.stroke_rect(panel, corner_radius, 1, border_colour);
}

}  // namespace marloch::updater
