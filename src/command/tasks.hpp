// How a command's body answers its call: on the calling thread, or as a task of its own.
#pragma once
#include <functional>

#include "command/page_call.hpp"

namespace marloch::command {

using Body = std::function<Answer(const PageCall&)>;

// Answers `call` with what `body` gives for it; a body that throws is answered with an error text
// instead, so that no command takes the application down.
void answer(const PageCall& call, const Body& body);

// Answers `call` as `answer` does, on a worker thread of its own, and keeps no handle to it: any
// number of tasks run at once (downloads block for minutes, so a fixed pool would starve the
// others), and ending the process ends them unanswered.
void start_task(PageCall call, Body body);

}  // namespace marloch::command
