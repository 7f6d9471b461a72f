// Pausing, resuming and cancelling a running download through the two application-wide flags.
#pragma once
#include <chrono>

#include "download/timings.hpp"
#include "shell/app_handle.hpp"

namespace marloch::download {

// The page's three commands. A flag that is not registered is left alone.
void pause_download(shell::AppHandle& app);
void resume_download(shell::AppHandle& app);
void cancel_download(shell::AppHandle& app);

bool cancel_requested(shell::AppHandle& app);
bool pause_requested(shell::AppHandle& app);
// What an engine does first, so that a pause or cancel given between downloads does not reach
// the next one.
void clear_download_flags(shell::AppHandle& app);

// Waits until `delay` has passed and no pause holds, looking at the flags once at the start and
// then every `tick`. The deadline is taken once: a pause holds the wait past it but does not move
// it. Answers false as soon as a cancel is seen (cancel wins over pause), else true.
bool wait_retry_delay(shell::AppHandle& app, std::chrono::nanoseconds delay,
                      std::chrono::milliseconds tick = DownloadTimings{}.wait_tick);

}  // namespace marloch::download
