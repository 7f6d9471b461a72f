#include "download/control.hpp"

#include <thread>

#include "download/flags.hpp"

namespace marloch::download {
namespace {

template <class Flag>
void store(shell::AppHandle& app, bool value) {
  if (Flag* flag = app.state().find<Flag>()) flag->value.store(value, std::memory_order_relaxed);
}

template <class Flag>
bool load(shell::AppHandle& app) {
  Flag* flag = app.state().find<Flag>();
  return flag && flag->value.load(std::memory_order_relaxed);
}

}  // namespace

void pause_download(shell::AppHandle& app) {
  store<PauseFlag>(app, true);
}
void resume_download(shell::AppHandle& app) {
  store<PauseFlag>(app, false);
}
void cancel_download(shell::AppHandle& app) {
  store<CancelFlag>(app, true);
}

bool cancel_requested(shell::AppHandle& app) {
  return load<CancelFlag>(app);
}
bool pause_requested(shell::AppHandle& app) {
  return load<PauseFlag>(app);
}

void clear_download_flags(shell::AppHandle& app) {
  store<CancelFlag>(app, false);
  store<PauseFlag>(app, false);
}

bool wait_retry_delay(shell::AppHandle& app, std::chrono::nanoseconds delay, std::chrono::milliseconds tick) {
  const auto deadline = std::chrono::steady_clock::now() + delay;
  for (;;) {
    if (cancel_requested(app)) return false;
    if (!pause_requested(app) && std::chrono::steady_clock::now() >= deadline) return true;
    // Each task has a thread of its own, so sleeping here holds up no other command.
    std::this_thread::sleep_for(tick);
  }
}

}  // namespace marloch::download
