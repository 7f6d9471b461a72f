/*
 * Runs a command's body on a detached thread and answers the call exactly once, turning a thrown
 * std::exception into a call_failed error text.
 */
#include "command/tasks.hpp"

#include <thread>

namespace marloch::command {

void answer(const PageCall& call, const Body& body) {
  Answer result;
  try {
    result = body(call);
  } catch (const std::exception& e) {
    result = std::unexpected(call_failed(call.name, e.what()));
  }
  call.respond(std::move(result));
}

void start_task(PageCall call, Body body) {
  std::thread([call = std::move(call), body = std::move(body)] { answer(call, body); }).detach();
}

}  // namespace marloch::command
