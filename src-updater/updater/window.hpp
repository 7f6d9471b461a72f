// The helper's window: Dear ImGui over GLFW and OpenGL 3.
#pragma once
#include <filesystem>
#include <string>

#include "updater/command_line.hpp"
#include "updater/updater_app.hpp"

struct GLFWwindow;

namespace marloch::updater {

inline constexpr int exit_window_failed = 101;

// The helper's window, created hidden but already placed and marked (always on top, no taskbar
// button) and titled `title`, with an OpenGL 3 context; none when it cannot be made. Needs glfwInit.
GLFWwindow* create_helper_window(const std::string& title);

// Opens the window, runs UpdaterApp's frames until it closes the window, and answers 0; answers
// exit_window_failed at once when the window or its OpenGL context cannot be made.
int run_updater_window(const UpdaterOptions& options, const std::filesystem::path& installer_path,
                       UpdaterSystem& system, const std::string& product_name);

}  // namespace marloch::updater
