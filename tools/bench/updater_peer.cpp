// marloch-updater-peer [every-frame]: the peer of scripts/bench/updater_cpu. The helper's own window
// (GLFW, the same hints and marks), bare: it paints nothing but clears and swaps, at the moments
// the helper paints. The helper's frames (UpdaterApp on its progress screen, with an installer that
// is never run) are made and compared as the helper's window does, and each frame the helper would
// paint becomes one clear and swap. With "every-frame" it swaps at every frame UpdaterApp asks for,
// every 16 ms, as the helper once painted. It closes when UpdaterApp does (27 s) and prints the
// number of swaps to standard error.
#include <GL/gl.h>
#include <GLFW/glfw3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "settings/settings.hpp"
#include "updater/shapes.hpp"
#include "updater/updater_app.hpp"
#include "updater/window.hpp"

namespace {

using namespace marloch::updater;

class QuietSystem final : public UpdaterSystem {
 public:
  std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
  bool run_trusted_installer(const std::filesystem::path&) override { return true; }
  void start_program(const std::filesystem::path&) override {}
};

}  // namespace

int main(int argc, char** argv) {
  const bool every_frame = argc > 1 && std::string_view(argv[1]) == "every-frame";
  char folder[] = "/tmp/marloch-updater-peer-XXXXXX";
  if (!mkdtemp(folder)) return 1;
  const std::filesystem::path installer = std::filesystem::path(folder) / "pending-update.exe";
  std::ofstream(installer) << "MZ";

  if (!glfwInit()) return 101;
  GLFWwindow* window = create_helper_window(marloch::built_in_settings().product_name);
  if (!window) return 101;
  glfwShowWindow(window);
  glfwMakeContextCurrent(window);
  glfwSwapInterval(0);

  QuietSystem system;
  UpdaterApp app(system, Texture{1, 202, 230}, installer,
                 {.current_version = "1.0.94", .new_version = "1.0.95"},
                 marloch::built_in_settings().product_name);
  ShownFrame shown;
  const Rect panel{{0, 0}, {520, 268}};
  long swaps = 0;
  std::optional<std::chrono::milliseconds> wait = std::chrono::milliseconds(0);
  while (!glfwWindowShouldClose(window)) {
    glfwWaitEventsTimeout(
        std::chrono::duration<double>(wait.value_or(std::chrono::milliseconds(100))).count());
    ShapeList frame;
    const FrameRequest request = app.update(frame, panel);
    const bool painted = shown.take(std::move(frame), panel, true).has_value();
    if (painted || (every_frame && request.repaint_after)) {
      glClearColor(0, 0, 0, 0);
      glClear(GL_COLOR_BUFFER_BIT);
      glfwSwapBuffers(window);
      ++swaps;
    }
    if (request.close) glfwSetWindowShouldClose(window, GLFW_TRUE);
    wait = request.repaint_after;
  }
  glfwDestroyWindow(window);
  glfwTerminate();
  std::filesystem::remove_all(folder);
  std::fprintf(stderr, "%ld swaps\n", swaps);
  return 0;
}
