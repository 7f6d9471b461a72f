#include "updater/window.hpp"

#ifdef _WIN32
#include <windows.h>  // before GL/gl.h, which needs its calling conventions
#endif
#include <GL/gl.h>
#ifndef GL_CLAMP_TO_EDGE
#define GL_CLAMP_TO_EDGE 0x812F  // OpenGL 1.2; Windows' own header stops at 1.1
#endif
#include <GLFW/glfw3.h>
#ifdef _WIN32
#define GLFW_EXPOSE_NATIVE_WIN32
#include <GLFW/glfw3native.h>
#else
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>
#include <X11/Xatom.h>
#endif
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <utility>
#include <vector>

#include "updater/embedded.hpp"
#include "updater/fonts.hpp"
#include "updater/image.hpp"
#include "updater/screens.hpp"

namespace marloch::updater {
namespace {

constexpr const char* window_title = "Marloch Launcher";
constexpr int window_width = 520;
constexpr int window_height = 268;

ImU32 colour(Rgba c) {
  return IM_COL32(c.r, c.g, c.b, c.a);
}
ImVec2 point(Vec2 v) {
  return {v.x, v.y};
}

class ImGuiPainter final : public Painter {
 public:
  ImGuiPainter(ImDrawList& list, const Fonts& fonts) : list_(list), fonts_(fonts) {}

  void fill_rect(Rect rect, float rounding, Rgba c) override {
    list_.AddRectFilled(point(rect.min), point(rect.max), colour(c), rounding);
  }
  void stroke_rect(Rect rect, float rounding, float width, Rgba c) override {
    list_.AddRect(point(rect.min), point(rect.max), colour(c), rounding, 0, width);
  }
  void image(const Texture& texture, Rect rect, Rgba tint) override {
    list_.AddImage(reinterpret_cast<ImTextureID>(texture.id), point(rect.min), point(rect.max), {0, 0},
                   {1, 1}, colour(tint));
  }
  void text(std::string_view text, float size, Vec2 anchor, TextAnchor how, Rgba c) override {
    ImFont* font = font_for(size);
    const char* begin = text.data();
    const char* end = begin + text.size();
    const ImVec2 box = font->CalcTextSizeA(size, FLT_MAX, 0, begin, end);
    ImVec2 top_left{anchor.x, anchor.y - box.y / 2};
    if (how == TextAnchor::right_middle) top_left.x -= box.x;
    if (how == TextAnchor::centre) top_left.x -= box.x / 2;
    list_.AddText(font, size, top_left, colour(c), begin, end);
  }

 private:
  ImFont* font_for(float size) const {
    for (const auto& [built, font] : fonts_)
      if (built == size) return font;
    return fonts_.back().second;  // the largest, scaled
  }

  ImDrawList& list_;
  const Fonts& fonts_;
};

std::optional<Texture> upload_texture(const std::optional<RgbaImage>& image) {
  if (!image) return std::nullopt;
  GLuint id = 0;
  glGenTextures(1, &id);
  glBindTexture(GL_TEXTURE_2D, id);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, image->width, image->height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
               image->pixels.data());
  return Texture{id, image->width, image->height};
}

#ifdef _WIN32
// GLFW_FLOATING already keeps the window on top; GLFW has no hint for the taskbar, and a tool
// window gets no taskbar button.
void set_initial_window_states(GLFWwindow* window) {
  HWND hwnd = glfwGetWin32Window(window);
  const LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
  SetWindowLongPtrW(hwnd, GWL_EXSTYLE, (style | WS_EX_TOOLWINDOW) & ~static_cast<LONG_PTR>(WS_EX_APPWINDOW));
}
#else
// The window manager reads these states when the window is mapped. GLFW adds "above" only when it
// found an EWMH window manager at start-up, and has no hint for the taskbar, so both are set here.
void set_initial_window_states(GLFWwindow* window) {
  Display* display = glfwGetX11Display();
  const Window x_window = glfwGetX11Window(window);
  const Atom state = XInternAtom(display, "_NET_WM_STATE", False);
  std::vector<Atom> states;
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long rest = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, x_window, state, 0, 32, False, XA_ATOM, &type, &format, &count, &rest,
                         &data) == Success &&
      data) {
    const auto* atoms = reinterpret_cast<const Atom*>(data);
    states.assign(atoms, atoms + count);
    XFree(data);
  }
  for (const char* name : {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR"}) {
    const Atom wanted = XInternAtom(display, name, False);
    if (std::find(states.begin(), states.end(), wanted) == states.end()) states.push_back(wanted);
  }
  XChangeProperty(display, x_window, state, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(states.data()), static_cast<int>(states.size()));
}
#endif

GLFWwindow* create_window() {
  const GLFWvidmode* screen = glfwGetVideoMode(glfwGetPrimaryMonitor());
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
  glfwWindowHint(GLFW_DECORATED, GLFW_FALSE);
  glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
  // Without a compositor the corners are simply drawn in the clear colour's RGB: a square panel.
  glfwWindowHint(GLFW_TRANSPARENT_FRAMEBUFFER, GLFW_TRUE);
  glfwWindowHint(GLFW_FLOATING, GLFW_TRUE);
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);  // placed and marked before it is mapped
  glfwWindowHintString(GLFW_X11_CLASS_NAME, window_title);
  glfwWindowHintString(GLFW_X11_INSTANCE_NAME, "marloch-updater");
  GLFWwindow* window = glfwCreateWindow(window_width, window_height, window_title, nullptr, nullptr);
  if (!window) return nullptr;
  if (screen) {
    const float x = static_cast<float>(screen->width - window_width) * 0.5f;
    const float y = static_cast<float>(screen->height - window_height) * 0.5f;
    glfwSetWindowPos(window, static_cast<int>(x), static_cast<int>(y));
  }
  set_initial_window_states(window);
  return window;
}

void frame_loop(GLFWwindow* window, UpdaterApp& app, const Fonts& fonts) {
  const Rgba clear = UpdaterApp::clear_color();
  std::optional<std::chrono::milliseconds> wait = std::chrono::milliseconds(0);
  while (!glfwWindowShouldClose(window)) {
    if (wait)
      glfwWaitEventsTimeout(std::chrono::duration<double>(*wait).count());
    else
      glfwWaitEvents();
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    ImGuiPainter painter(*ImGui::GetBackgroundDrawList(), fonts);
    const FrameRequest request = app.update(painter, {{0, 0}, {size.x, size.y}});
    ImGui::Render();
    int width = 0;
    int height = 0;
    glfwGetFramebufferSize(window, &width, &height);
    glViewport(0, 0, width, height);
    glClearColor(clear.r / 255.0f, clear.g / 255.0f, clear.b / 255.0f, clear.a / 255.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    glfwSwapBuffers(window);
    if (request.close) glfwSetWindowShouldClose(window, GLFW_TRUE);
    wait = request.repaint_after;
  }
}

}  // namespace

int run_updater_window(const UpdaterOptions& options, const std::filesystem::path& installer_path,
                       UpdaterSystem& system) {
  if (!glfwInit()) return exit_window_failed;
  GLFWwindow* window = create_window();
  if (!window) {
    glfwTerminate();
    return exit_window_failed;
  }
  glfwMakeContextCurrent(window);
  glfwSwapInterval(0);  // frames are paced by the waits UpdaterApp asks for

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  int code = exit_window_failed;
  if (ImGui_ImplGlfw_InitForOpenGL(window, true)) {
    if (ImGui_ImplOpenGL3_Init("#version 130")) {
      const Fonts fonts = install_fonts(*io.Fonts);
      const std::optional<Texture> texture = upload_texture(decode_image(embedded_image()));
      glfwShowWindow(window);
      UpdaterApp app(system, texture, installer_path, options);
      frame_loop(window, app, fonts);
      if (texture) {
        const auto id = static_cast<GLuint>(texture->id);
        glDeleteTextures(1, &id);
      }
      code = 0;
      ImGui_ImplOpenGL3_Shutdown();
    }
    ImGui_ImplGlfw_Shutdown();
  }
  ImGui::DestroyContext();
  glfwDestroyWindow(window);
  glfwTerminate();
  return code;
}

}  // namespace marloch::updater
