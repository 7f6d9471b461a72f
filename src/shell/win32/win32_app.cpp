// The application of the Win32 backend: its start-up in order, its message loop, work handed to the
// UI thread, and its end.
#include <fmt/format.h>

#include "shell/core_operations.hpp"
#include "shell/win32/app_impl.hpp"

namespace marloch::shell::win32 {

// The controller is closed before its host window is destroyed. Every COM pointer is released
// before CoUninitialize, which runs only when this object's own CoInitializeEx succeeded (S_FALSE
// included).
Win32App::Impl::~Impl() {
  if (controller) controller->Close();
  if (hwnd) DestroyWindow(hwnd);
  if (dispatcher) DestroyWindow(dispatcher);
  if (background) DeleteObject(background);
  if (big_icon) DestroyIcon(big_icon);
  if (small_icon) DestroyIcon(small_icon);
  view.Reset();
  controller.Reset();
  environment.Reset();
  if (com_initialized) CoUninitialize();
}

// On the UI thread the work runs at once, inside this call. From any other thread it is queued.
void Win32App::Impl::on_ui(std::function<void()> fn) {
  if (std::this_thread::get_id() == ui_thread) return fn();
  // Before the dispatcher exists the work waits for it (create_windows posts it on).
  later(std::move(fn));
}

// A message is posted only when the queue goes from empty to one task. Since run_tasks drains the
// whole queue, one pending message is enough.
void Win32App::Impl::later(std::function<void()> fn) {
  std::lock_guard lock(tasks_mutex);
  tasks.push_back(std::move(fn));
  if (dispatcher && tasks.size() == 1) PostMessageW(dispatcher, run_tasks_message, 0, 0);
}

// The swap empties the queue under the lock, and the tasks run outside it, so a task may call
// later() without deadlock. A task queued during the batch finds an empty queue and posts a fresh
// message.
void Win32App::Impl::run_tasks() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(tasks_mutex);
    batch.swap(tasks);
  }
  for (auto& task : batch) task();
}

// The wake-up posts deliver_events_message to the dispatcher. Before the dispatcher exists,
// nothing is posted.
void Win32App::Impl::emit(std::string_view event, std::string payload_json) {
  events.push(event, std::move(payload_json), [this] {
    if (dispatcher) PostMessageW(dispatcher, deliver_events_message, 0, 0);
  });
}

// exited is set first so that environment and controller callbacks still on their way drop their
// work. Without a window, the quit message carries exit_code.
void Win32App::Impl::quit() {
  exited = true;
  if (hwnd) {
    DestroyWindow(hwnd);  // its WM_DESTROY ends the loop
  } else {
    PostQuitMessage(exit_code);
  }
}

// Only the first failure is kept and shown; any later call returns at once, so the player sees a
// single box.
void Win32App::Impl::fail(std::string error, bool runtime) {
  if (failure) return;
  // The box stands alone; the loop ends after it (a quit message waiting would close it at once).
  if (hwnd) ShowWindow(hwnd, SW_HIDE);
  failure = report(std::move(error), runtime);
  quit();
}

// Returns the bare error, without the box's wording, so callers can keep it or pass it up.
std::string Win32App::Impl::report(std::string error, bool runtime) {
  system.show_error(context.product_name, startup_failure_text(context.product_name, error, runtime));
  return error;
}

Win32App::Win32App(AppBuilder builder, AppContext context, std::filesystem::path app_data_dir, System system)
    : impl_(std::make_unique<Impl>(std::move(context), std::move(app_data_dir), std::move(system))) {
  impl_->plugins = builder.take_plugins();
  impl_->handler = builder.take_handler();
}

Win32App::~Win32App() = default;

InitResult Win32App::start() {
  impl_->ui_thread = std::this_thread::get_id();
  // Before any window: sizes are the monitor's own pixels, as the window "main" is measured in them.
  if (!SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2)) {
    SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE);
  }
  // The web view and the folder dialog live in a single-threaded apartment on this thread.
  HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  // RPC_E_CHANGED_MODE means the thread already has another apartment. Start-up goes on, but
  // com_initialized stays false, so ~Impl never uninitialises COM it did not initialise.
  if (FAILED(com) && com != RPC_E_CHANGED_MODE) {
    return std::unexpected(
        impl_->report(fmt::format("COM cannot start (HRESULT 0x{:08X})", static_cast<unsigned>(com)), false));
  }
  impl_->com_initialized = SUCCEEDED(com);
  // Before any window: a later start hands over to the running launcher without one.
  for (auto& plugin : impl_->plugins) {
    auto r = plugin->init(*impl_, impl_->context);
    if (!r) {
      return std::unexpected(
          impl_->report(fmt::format("plugin {} failed to start: {}", plugin->area(), r.error()), false));
    }
    // A plugin's exit code ends start-up there: no later plugin starts and no window is made. For
    // example, a second start's single-instance plugin returns 0, and start returns that 0.
    if (*r) return r;
  }
  // The built-in operations are added after the init loop, so their init is never called. The
  // router sees every plugin, registered and built-in.
  impl_->plugins.push_back(window_operations(*impl_));
  impl_->plugins.push_back(
      path_operations([impl = impl_.get()](std::string_view name) { return known_folder(name, *impl); }));
  impl_->plugins.push_back(app_operations(impl_->context));
  impl_->plugins.push_back(event_operations(impl_->listeners, impl_->context));
  impl_->router =
      std::make_unique<Router>(*impl_, impl_->plugins, impl_->handler, impl_->context.main_window);
  impl_->create_windows();
  // This goes through report and not fail: failure stays empty and nothing is quit, since no
  // window exists.
  if (!impl_->hwnd) return std::unexpected(impl_->report("the window cannot be created", false));
  auto web_view = impl_->create_web_view();
  if (!web_view) {
    // fail records the failure and adds the runtime hint, and start returns the same text.
    impl_->fail(web_view.error(), true);
    return std::unexpected(*impl_->failure);
  }
  return std::nullopt;
}

// The loop is skipped when a failure already ended the application during start. A recorded
// failure wins over the exit code; a GetMessageW error (-1) also ends the loop.
std::expected<int, std::string> Win32App::run() {
  if (!impl_->exited) {
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  if (impl_->failure) return std::unexpected(*impl_->failure);
  return impl_->exit_code;
}

AppHandle& Win32App::handle() {
  return *impl_;
}

HWND Win32App::main_window() const {
  return impl_->hwnd;
}

// Each wait lasts at most 50 ms before messages are pumped, so a 120 ms timeout waits 50, 50 and
// then 20 ms. WM_QUIT only marks the application as exited and does not stop the wait. The result
// is done() as checked after the last pump.
bool Win32App::wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(std::min<long long>(left.count(), 50)),
                                QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        impl_->exited = true;
        continue;
      }
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  return done();
}

// The runtime case adds a second paragraph that tells where to get the WebView2 runtime. For
// example, with error "no WebView2 runtime is installed", the box reads "<product> cannot start:
// no WebView2 runtime is installed." followed by that paragraph.
std::string startup_failure_text(std::string_view product_name, std::string_view error, bool runtime) {
  std::string text = fmt::format("{} cannot start: {}.", product_name, error);
  if (runtime) {
    text += fmt::format(
        "\n\n{} shows its window through the Microsoft Edge WebView2 Runtime. Microsoft offers it at "
        "https://go.microsoft.com/fwlink/p/?LinkId=2124703",
        product_name);
  }
  return text;
}

// Built once, on the first call, as a function-local static. Returning a reference lets a change
// to its members last for every later caller.
System& current_system() {
  static System system = real_system();
  return system;
}

}  // namespace marloch::shell::win32
