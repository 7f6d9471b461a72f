/*
 * Runs a body on a new OS thread with a chosen stack reservation and blocks the caller until that
 * thread ends. The thread receives the address of the caller's std::function, which stays alive
 * because the caller waits for the thread to finish. Naming the thread is best effort.
 */
#include "platform/thread.hpp"

#include <windows.h>

#include "platform/file_error.hpp"
#include "platform/win32/wide.hpp"

namespace marloch::platform {
namespace {

DWORD WINAPI thread_main(void* arg) {
  (*static_cast<std::function<void()>*>(arg))();
  return 0;
}

// SetThreadDescription came with Windows 10 1607: looked up, so that older systems still start.
void name_thread(HANDLE thread, const char* name) {
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  auto set = kernel ? reinterpret_cast<SetDescription>(
                          reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadDescription")))
                    : nullptr;
  // Only the first 15 bytes of the name are passed on.
  if (set) set(thread, win32::wide(std::string_view(name).substr(0, 15)).c_str());
}

}  // namespace

std::expected<void, std::string> run_on_thread(std::size_t stack_bytes, const char* name,
                                               std::function<void()> body) {
  // Passing &body is sound only because the wait below holds this frame until the thread returns.
  // With this flag, stack_bytes reserves address space rather than committing it.
  HANDLE thread =
      CreateThread(nullptr, stack_bytes, thread_main, &body, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (!thread) return std::unexpected(OsError::last().description());
  name_thread(thread, name);
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
  return {};
}

}  // namespace marloch::platform
