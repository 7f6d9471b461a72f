#pragma once
#include <functional>

namespace marloch::shell {

// Runs `body` to its end on a worker thread of its own and keeps no handle to it: any number of
// tasks run at once (downloads block for minutes, so a fixed pool would starve the others), and
// ending the process ends them unanswered.
void spawn_task(std::function<void()> body);

}  // namespace marloch::shell
