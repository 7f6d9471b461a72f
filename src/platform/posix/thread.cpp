/*
 * Runs a function on a new thread with a chosen stack size and name, and waits for it to end
 * before answering, which keeps the function object it points to alive for the whole run.
 */
#include <pthread.h>

#include <cstring>

#include "platform/thread.hpp"

namespace marloch::platform {
namespace {

void* thread_main(void* arg) {
  (*static_cast<std::function<void()>*>(arg))();
  return nullptr;
}

}  // namespace

std::expected<void, std::string> run_on_thread(std::size_t stack_bytes, const char* name,
                                               std::function<void()> body) {
  pthread_attr_t attr;
  if (int err = pthread_attr_init(&attr)) return std::unexpected(std::strerror(err));
  int err = pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread;
  if (!err) err = pthread_create(&thread, &attr, thread_main, &body);
  pthread_attr_destroy(&attr);
  if (err) return std::unexpected(std::strerror(err));
  // The name is cut to 15 characters plus its terminator, the length pthread_setname_np accepts on
  // Linux.
  char short_name[16] = {};
  std::strncpy(short_name, name, sizeof short_name - 1);
  pthread_setname_np(thread, short_name);
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace marloch::platform
