#include "command/tasks.hpp"

#include <thread>

namespace marloch::command {

void answer(const PageCall& call, const Body& body) {
  call.respond(body(call));
}

void start_task(PageCall call, Body body) {
  std::thread([call = std::move(call), body = std::move(body)] { answer(call, body); }).detach();
}

}  // namespace marloch::command
