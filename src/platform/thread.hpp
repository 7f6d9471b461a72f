#pragma once
#include <cstddef>
#include <expected>
#include <functional>
#include <string>

namespace marloch::platform {

// Runs `body` on a new thread with a stack of `stack_bytes` and the given name (at most 15
// characters are kept), and waits for it to end. Fails with the system's error text when the
// thread cannot be started.
std::expected<void, std::string> run_on_thread(std::size_t stack_bytes, const char* name,
                                               std::function<void()> body);

}  // namespace marloch::platform
