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
#define GLFW_EXPOSE_NATIVE_GLX
#include <GL/glx.h>
#include <GLFW/glfw3native.h>
#include <X11/Xatom.h>
#endif
#include <backends/imgui_impl_opengl3.h>
#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "updater/embedded.hpp"
#include "updater/fonts.hpp"
#include "updater/image.hpp"
#include "updater/screens.hpp"
#include "updater/shapes.hpp"

namespace marloch::updater {
namespace {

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

}  // namespace

GLFWwindow* create_helper_window(const std::string& title) {
  const GLFWvidmode* screen = glfwGetVideoMode(glfwGetPrimaryMonitor());
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
  glfwWindowHint(GLFW_DECORATED, GLFW_FALSE);
  glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
  // Without a compositor the corners are simply drawn in the clear colour's RGB: a square panel.
  glfwWindowHint(GLFW_TRANSPARENT_FRAMEBUFFER, GLFW_TRUE);
  glfwWindowHint(GLFW_FLOATING, GLFW_TRUE);
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);  // placed and marked before it is mapped
  glfwWindowHintString(GLFW_X11_CLASS_NAME, title.c_str());
  glfwWindowHintString(GLFW_X11_INSTANCE_NAME, "marloch-updater");
  GLFWwindow* window = glfwCreateWindow(window_width, window_height, title.c_str(), nullptr, nullptr);
  if (!window) return nullptr;
  if (screen) {
    const float x = static_cast<float>(screen->width - window_width) * 0.5f;
    const float y = static_cast<float>(screen->height - window_height) * 0.5f;
    glfwSetWindowPos(window, static_cast<int>(x), static_cast<int>(y));
  }
  set_initial_window_states(window);
  return window;
}

namespace {

// Shows what was painted into the back buffer. Where the driver can copy part of the back buffer
// to the window (GLX_MESA_copy_sub_buffer, which Mesa's software rendering has), only the changed
// area is copied and the back buffer keeps the whole picture for the next frame; elsewhere the
// buffers are swapped, after which the back buffer holds nothing usable and every frame is painted
// whole.
class Presenter {
 public:
  explicit Presenter(GLFWwindow* window) : window_(window) {
    // Windows' OpenGL has nothing of the kind: there every changed frame is painted whole.
#ifndef _WIN32
    Display* display = glfwGetX11Display();
    const char* extensions = glXQueryExtensionsString(display, DefaultScreen(display));
    if (!extensions || !has_word(extensions, "GLX_MESA_copy_sub_buffer")) return;
    const auto copy = reinterpret_cast<PFNGLXCOPYSUBBUFFERMESAPROC>(
        glXGetProcAddress(reinterpret_cast<const GLubyte*>("glXCopySubBufferMESA")));
    if (!copy) return;
    copy_part_ = [copy, display, drawable = glfwGetGLXWindow(window)](int x, int y, int width, int height) {
      copy(display, drawable, x, y, width, height);
    };
#endif
  }

  bool keeps_back_buffer() const {
    return static_cast<bool>(copy_part_);
  }

  // x, y, width, height in framebuffer pixels, from the lower left corner.
  void present(int x, int y, int width, int height) const {
    if (copy_part_)
      copy_part_(x, y, width, height);
    else
      glfwSwapBuffers(window_);
  }

 private:
  static bool has_word(std::string_view list, std::string_view word) {
    for (std::size_t at = list.find(word); at != std::string_view::npos; at = list.find(word, at + 1)) {
      const std::size_t end = at + word.size();
      if ((at == 0 || list[at - 1] == ' ') && (end == list.size() || list[end] == ' ')) return true;
    }
    return false;
  }

  GLFWwindow* window_;
  std::function<void(int, int, int, int)> copy_part_;  // back buffer to window, the area alone
};

// What the window's callbacks keep up to date, so that no frame asks the X server for it: each
// question is a round trip.
struct WindowState {
  int width = 0;  // points
  int height = 0;
  int framebuffer_width = 0;  // pixels
  int framebuffer_height = 0;
  ShownFrame shown;

  static WindowState& of(GLFWwindow* window) {
    return *static_cast<WindowState*>(glfwGetWindowUserPointer(window));
  }
  Rect panel() const { return {{0, 0}, {static_cast<float>(width), static_cast<float>(height)}}; }
};

// Paints the frame's shapes over `area` (points) of the back buffer, which elsewhere keeps what it
// had, and shows that area.
void paint(const WindowState& state, const Presenter& presenter, Rect area, const Fonts& fonts) {
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(static_cast<float>(state.width), static_cast<float>(state.height));
  if (state.width > 0 && state.height > 0) {
    io.DisplayFramebufferScale =
        ImVec2(static_cast<float>(state.framebuffer_width) / static_cast<float>(state.width),
               static_cast<float>(state.framebuffer_height) / static_cast<float>(state.height));
  }
  ImGui_ImplOpenGL3_NewFrame();
  ImGui::NewFrame();
  ImDrawList& list = *ImGui::GetBackgroundDrawList();
  // Every draw command is clipped to the area, and the renderer turns the clip into its scissor.
  list.PushClipRect(point(area.min), point(area.max), true);
  ImGuiPainter painter(list, fonts);
  state.shown.frame().replay(painter);
  list.PopClipRect();
  ImGui::Render();
  const ImDrawData& data = *ImGui::GetDrawData();

  // The area in pixels exactly as the renderer computes its scissor, so the clear and the copy
  // cover the same pixels as the painting.
  const ImVec2 scale = data.FramebufferScale;
  const ImVec2 from{(area.min.x - data.DisplayPos.x) * scale.x, (area.min.y - data.DisplayPos.y) * scale.y};
  const ImVec2 to{(area.max.x - data.DisplayPos.x) * scale.x, (area.max.y - data.DisplayPos.y) * scale.y};
  const int x = static_cast<int>(from.x);
  const int y = static_cast<int>(static_cast<float>(state.framebuffer_height) - to.y);
  const int w = static_cast<int>(to.x - from.x);
  const int h = static_cast<int>(to.y - from.y);

  const Rgba clear = UpdaterApp::clear_color();
  glViewport(0, 0, state.framebuffer_width, state.framebuffer_height);
  glEnable(GL_SCISSOR_TEST);
  glScissor(x, y, w, h);
  glClearColor(clear.r / 255.0f, clear.g / 255.0f, clear.b / 255.0f, clear.a / 255.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  presenter.present(x, y, w, h);
}

// UpdaterApp's frames come at the pace it asks for, but only a frame that shows something new is
// painted, and only where it differs from the frame on screen: while the bar's band is off the track
// or the completion look stands still, nothing is drawn at all.
void frame_loop(GLFWwindow* window, UpdaterApp& app, const Fonts& fonts) {
  const Presenter presenter(window);
  WindowState state;
  glfwGetWindowSize(window, &state.width, &state.height);
  glfwGetFramebufferSize(window, &state.framebuffer_width, &state.framebuffer_height);
  glfwSetWindowUserPointer(window, &state);
  glfwSetWindowSizeCallback(window, [](GLFWwindow* w, int width, int height) {
    WindowState::of(w).width = width;
    WindowState::of(w).height = height;
  });
  glfwSetFramebufferSizeCallback(window, [](GLFWwindow* w, int width, int height) {
    WindowState::of(w).framebuffer_width = width;
    WindowState::of(w).framebuffer_height = height;
    WindowState::of(w).shown.lose();
  });
  glfwSetWindowRefreshCallback(window, [](GLFWwindow* w) { WindowState::of(w).shown.lose(); });

  std::optional<std::chrono::milliseconds> wait = std::chrono::milliseconds(0);
  while (!glfwWindowShouldClose(window)) {
    if (wait)
      glfwWaitEventsTimeout(std::chrono::duration<double>(*wait).count());
    else
      glfwWaitEvents();
    ShapeList frame;
    const FrameRequest request = app.update(frame, state.panel());
    if (const auto area = state.shown.take(std::move(frame), state.panel(), presenter.keeps_back_buffer()))
      paint(state, presenter, *area, fonts);
    if (request.close) glfwSetWindowShouldClose(window, GLFW_TRUE);
    wait = request.repaint_after;
  }
  glfwSetWindowRefreshCallback(window, nullptr);
  glfwSetFramebufferSizeCallback(window, nullptr);
  glfwSetWindowSizeCallback(window, nullptr);
  glfwSetWindowUserPointer(window, nullptr);
}

}  // namespace

int run_updater_window(const UpdaterOptions& options, const std::filesystem::path& installer_path,
                       UpdaterSystem& system, const std::string& product_name) {
  if (!glfwInit()) return exit_window_failed;
  GLFWwindow* window = create_helper_window(product_name);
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
  // The helper takes no input, so ImGui needs no platform backend: the window loop gives it the
  // display's size, and a frame's timing plays no part in what it draws.
  io.DeltaTime = 1.0f / 60;
  int code = exit_window_failed;
  if (ImGui_ImplOpenGL3_Init("#version 130")) {
    const Fonts fonts = install_fonts(*io.Fonts);
    const std::optional<Texture> texture = upload_texture(decode_image(embedded_image()));
    glfwShowWindow(window);
    UpdaterApp app(system, texture, installer_path, options, product_name);
    frame_loop(window, app, fonts);
    if (texture) {
      const auto id = static_cast<GLuint>(texture->id);
      glDeleteTextures(1, &id);
    }
    code = 0;
    ImGui_ImplOpenGL3_Shutdown();
  }
  ImGui::DestroyContext();
  glfwDestroyWindow(window);
  glfwTerminate();
  return code;
}

}  // namespace marloch::updater
