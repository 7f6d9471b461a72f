/*
 * Drives the helper frame by frame from the time elapsed on UpdaterSystem's clock. On the first
 * frame that finds the installer, it is started through the signature check; then 25 s of progress
 * and 2 s of completion follow. After that the installer is deleted, the launcher is started
 * again, and the window is asked to close. A missing or rejected installer turns the frame into
 * the note, which asks to close once 3 s have passed since the app was made. Once closing_ is set,
 * update draws nothing and returns a default request.
 */
#include "updater/updater_app.hpp"

#include <cmath>
#include <string_view>
#include <system_error>

#include "platform/files.hpp"
#include "platform/utf8_path.hpp"
#include "updater/screens.hpp"

namespace marloch::updater {
namespace {

using namespace std::chrono_literals;

constexpr float missing_note_seconds = 3.0f;
constexpr float progress_seconds = 25.0f;
// This is compared against a duration cast to whole seconds.
constexpr auto completion_time = 2s;

// Phases change at whole seconds: t = 3.9 is still preparing, 4.0 is installing, 8 is configuring,
// and from 14 it shows finalizing until 25 s.
std::string_view phase_text(float t) {
  const float s = std::floor(t);
  if (s < 4) return "Preparing installation";
  if (s < 8) return "Installing files";
  if (s < 14) return "Configuring launcher";
  return "Finalizing";
}

// One to four dots, one more every 1/1.2 s.
std::string dots(float t) {
  // At t = 2 s, 1.2 * 2 = 2.4 floors to 2 steps and gives three dots; at t = 2.5 s there are 3
  // steps and four dots.
  const auto steps = static_cast<long long>(std::floor(1.2f * t));
  return std::string(static_cast<std::size_t>(steps % 4 + 1), '.');
}

bool file_exists(const std::filesystem::path& path) {
  // With the error_code overload, a path that cannot be examined counts as absent instead of
  // throwing.
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

// A read-only installer is deleted too (remove_file clears the attribute on Windows). A failure (the
// installer still running, say) leaves the file.
void delete_installer(const std::filesystem::path& path) {
  (void)platform::remove_file(path);
}

}  // namespace

// The options are moved into owned strings, so the ProgressScreen string_views point into members
// that live as long as the app; the clock starts at construction.
UpdaterApp::UpdaterApp(UpdaterSystem& system, std::optional<Texture> texture,
                       std::filesystem::path installer_path, UpdaterOptions options, std::string product_name)
    : system_(system),
      texture_(texture),
      installer_path_(std::move(installer_path)),
      exe_(std::move(options.exe)),
      current_version_(std::move(options.current_version)),
      new_version_(std::move(options.new_version)),
      product_name_(std::move(product_name)),
      started_at_(system.now()) {}

float UpdaterApp::elapsed(std::chrono::steady_clock::time_point now) const {
  return std::chrono::duration<float>(now - started_at_).count();
}

// The note keeps asking for a repaint every 200 ms so its countdown advances; closing_ turns true
// on the first frame at or after 3 s.
FrameRequest UpdaterApp::missing_installer_frame(Painter& painter, Rect panel, float t) {
  draw_missing_installer_screen(painter, panel, t, product_name_);
  if (t >= missing_note_seconds) closing_ = true;
  return {.close = closing_, .repaint_after = 200ms};
}

FrameRequest UpdaterApp::update(Painter& painter, Rect panel) {
  // Once closing, nothing is drawn and the request asks for no timed repaint.
  if (closing_) return {};

  // Tested every frame: an installer that disappears ends the progress at once.
  if (!file_exists(installer_path_) || installer_rejected_)
    return missing_installer_frame(painter, panel, elapsed(system_.now()));

  // The flag is set before the call, so the installer is tried only once even when the check
  // fails.
  if (!installer_started_) {
    installer_started_ = true;
    if (!system_.run_trusted_installer(installer_path_)) {
      // A rejection is remembered, so later frames go straight to the note without checking again.
      installer_rejected_ = true;
      return missing_installer_frame(painter, panel, elapsed(system_.now()));
    }
  }

  const auto now = system_.now();
  const float t = elapsed(now);
  // finished_at_ uses the same now as t, so the 2 s of completion count from the frame that
  // crossed 25 s.
  if (!finished_ && t >= progress_seconds) {
    finished_ = true;
    finished_at_ = now;
  }

  // The cast truncates, so completion shows until two whole seconds have passed; at 1.9 s it
  // counts as 1 s and continues.
  if (!finished_at_ ||
      std::chrono::duration_cast<std::chrono::seconds>(now - *finished_at_) < completion_time) {
    const std::string status =
        finished_ ? "Launching new version\u2026" : std::string(phase_text(t)) + dots(t);
    draw_progress_screen(painter, panel,
                         {.texture = texture_,
                          .current_version = current_version_,
                          .new_version = new_version_,
                          .finished = finished_,
                          .t = t,
                          .status = status,
                          .title_colour = finished_ ? Rgba{78, 198, 100} : Rgba{255, 255, 255},
                          .bar_colour = finished_ ? Rgba{68, 185, 95} : Rgba{91, 143, 255}});
    // 16 ms asks for about 60 frames a second while the band moves.
    return {.close = false, .repaint_after = 16ms};
  }

  // closing_ is set first so that a further call does nothing, and the installer is deleted and
  // the launcher started only once.
  closing_ = true;
  delete_installer(installer_path_);
  // Without --exe, nothing is started again.
  if (!exe_.empty()) system_.start_program(platform::path_from_utf8(exe_));
  // No repaint is asked for, since the window is about to close.
  return {.close = true, .repaint_after = std::nullopt};
}

}  // namespace marloch::updater
