// The helper's window state and its per-frame step: run the installer once, show progress for 25 s
// and completion for 2 s, then delete the installer, start the launcher again and close. Without an
// installer it shows a note and closes after 3 s.
#pragma once
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "updater/command_line.hpp"
#include "updater/painter.hpp"

namespace marloch::updater {

// The helper's contact with the world outside its window, replaced in tests.
class UpdaterSystem {
 public:
  virtual ~UpdaterSystem() = default;
  virtual std::chrono::steady_clock::time_point now() = 0;
  // Checks that the installer carries a valid signature of the launcher's publisher and, when it
  // does, runs exactly the file that was checked silently ("/S", no window) without waiting; a failed
  // start is not reported. Answers whether the installer passed the check; nothing runs otherwise.
  virtual bool run_trusted_installer(const std::filesystem::path& installer) = 0;
  // Starts a program with no arguments without waiting; failures are not reported.
  virtual void start_program(const std::filesystem::path& program) = 0;
};

// What the window is to do after a frame.
struct FrameRequest {
  bool close = false;
  std::optional<std::chrono::milliseconds> repaint_after;  // none: only when the system asks
  bool operator==(const FrameRequest&) const = default;
};

class UpdaterApp {
 public:
  UpdaterApp(UpdaterSystem& system, std::optional<Texture> texture, std::filesystem::path installer_path,
             UpdaterOptions options, std::string product_name);

  FrameRequest update(Painter& painter, Rect panel);

  // Transparent, so the corners outside the rounded panel show the desktop.
  static constexpr Rgba clear_color() { return {0, 0, 0, 0}; }

 private:
  FrameRequest missing_installer_frame(Painter& painter, Rect panel, float t);
  float elapsed(std::chrono::steady_clock::time_point now) const;

  UpdaterSystem& system_;
  std::optional<Texture> texture_;
  std::filesystem::path installer_path_;
  std::string exe_;
  std::string current_version_;
  std::string new_version_;
  std::string product_name_;
  std::chrono::steady_clock::time_point started_at_;
  std::optional<std::chrono::steady_clock::time_point> finished_at_;
  bool installer_started_ = false;
  bool closing_ = false;
  bool finished_ = false;
  bool installer_rejected_ = false;
};

}  // namespace marloch::updater
