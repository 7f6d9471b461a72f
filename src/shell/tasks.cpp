/*
 * Starts each task on a new detached thread, with no join or tracking.
 */
#include "shell/tasks.hpp"

#include <thread>

namespace marloch::shell {

void spawn_task(std::function<void()> body) {
  std::thread(std::move(body)).detach();
}

}  // namespace marloch::shell
