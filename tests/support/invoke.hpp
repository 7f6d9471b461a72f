// marloch-invoke as a process of its own, started without a shell: every argument reaches it as it
// is, so no quoting can change what a test sends (on Windows, quoted by the platform layer's rules
// and read back by the program with the same rules).
#pragma once
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#ifdef _WIN32
#include "platform/utf8_path.hpp"
#include "platform/win32/wide.hpp"
#include "platform/windows_command_line.hpp"
#else
extern "C" char** environ;
#endif

namespace marloch::test {

struct InvokeOptions {
  std::filesystem::path program = MARLOCH_INVOKE;  // or a copy of it elsewhere
  bool without_display = false;                    // DISPLAY removed from its environment
};

#ifdef _WIN32

// A started program; ended with kill() or waited for with wait().
class InvokeProcess {
 public:
  explicit InvokeProcess(HANDLE process) : process_(process) {}
  InvokeProcess(InvokeProcess&& other) noexcept : process_(std::exchange(other.process_, nullptr)) {}
  InvokeProcess& operator=(InvokeProcess&&) = delete;
  ~InvokeProcess() {
    if (process_) CloseHandle(process_);
  }

  // Waits for the process to end: its exit code.
  int wait() {
    WaitForSingleObject(process_, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    return static_cast<int>(code);
  }
  // Ends it at once, as a crash or a power cut would.
  void kill() { TerminateProcess(process_, 137); }

 private:
  HANDLE process_;
};

// Starts the program with `args`; its standard output goes to the inheritable handle `out`.
inline InvokeProcess start_invoke_with_output(const std::vector<std::string>& args, HANDLE out,
                                              const InvokeOptions& options = {}) {
  std::wstring line =
      platform::win32::wide(platform::windows_command_line(platform::path_text(options.program), args));
  // The environment block: NUL-separated entries, ended by an empty one.
  std::wstring environment;
  wchar_t* block = GetEnvironmentStringsW();
  for (const wchar_t* entry = block; *entry; entry += std::wstring_view(entry).size() + 1) {
    if (!(options.without_display && std::wstring_view(entry).starts_with(L"DISPLAY=")))
      environment.append(entry).push_back(L'\0');
  }
  FreeEnvironmentStringsW(block);
  environment.push_back(L'\0');
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = out;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(options.program.c_str(), line.data(), nullptr, nullptr, TRUE,
                      CREATE_UNICODE_ENVIRONMENT, environment.data(), nullptr, &startup, &process))
    throw std::runtime_error("cannot start " + platform::path_text(options.program) + ": error " +
                             std::to_string(GetLastError()));
  CloseHandle(process.hThread);
  return InvokeProcess(process.hProcess);
}

// The same with its standard output written to the file `out`.
inline InvokeProcess start_invoke(const std::vector<std::string>& args, const std::filesystem::path& out,
                                  const InvokeOptions& options = {}) {
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  HANDLE file =
      CreateFileW(out.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  &inherited, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot create " + platform::path_text(out));
  InvokeProcess process = start_invoke_with_output(args, file, options);
  CloseHandle(file);
  return process;
}

#else

// A started program; ended with kill() or waited for with wait().
class InvokeProcess {
 public:
  explicit InvokeProcess(pid_t pid) : pid_(pid) {}

  // Waits for the process to end: its exit code, or -1 when a signal ended it.
  int wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Ends it at once, as a crash or a power cut would.
  void kill() { ::kill(pid_, SIGKILL); }

 private:
  pid_t pid_;
};

// Starts the program with `args`; its standard output goes to the descriptor `out`.
inline InvokeProcess start_invoke_with_output(const std::vector<std::string>& args, int out,
                                              const InvokeOptions& options = {}) {
  std::string program = options.program.string();
  std::vector<std::string> all = {program};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> env;
  for (char** e = environ; *e; ++e) {
    if (!(options.without_display && std::string_view(*e).starts_with("DISPLAY="))) env.push_back(*e);
  }
  env.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + program);
  return InvokeProcess(pid);
}

// The same with its standard output written to the file `out`.
inline InvokeProcess start_invoke(const std::vector<std::string>& args, const std::filesystem::path& out,
                                  const InvokeOptions& options = {}) {
  int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create " + out.string());
  InvokeProcess process = start_invoke_with_output(args, fd, options);
  close(fd);
  return process;
}

#endif

struct Invocation {
  std::string out;  // standard output, whole (the CR LF that ends a text line on Windows made "\n")
  int exit_code = -1;

  std::vector<std::string> lines() const {
    std::vector<std::string> all;
    for (std::size_t start = 0, end; (end = out.find('\n', start)) != std::string::npos; start = end + 1)
      all.push_back(out.substr(start, end - start));
    return all;
  }
  // The answer line, which comes last.
  std::string last_line() const {
    auto all = lines();
    return all.empty() ? std::string() : all.back();
  }
};

// Runs the program to its end.
inline Invocation invoke(const std::vector<std::string>& args, const InvokeOptions& options = {}) {
  Invocation run;
  char buffer[4096];
#ifdef _WIN32
  // Only the child's end is inherited, so the pipe ends when the child does.
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inherited, 0)) throw std::runtime_error("CreatePipe failed");
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  InvokeProcess process = start_invoke_with_output(args, write_end, options);
  CloseHandle(write_end);
  std::string text;
  for (DWORD n; ReadFile(read_end, buffer, sizeof buffer, &n, nullptr) && n > 0;) text.append(buffer, n);
  CloseHandle(read_end);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) run.out += text[i];
  }
#else
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  InvokeProcess process = start_invoke_with_output(args, fds[1], options);
  close(fds[1]);
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
    run.out.append(buffer, static_cast<std::size_t>(n));
  close(fds[0]);
#endif
  run.exit_code = process.wait();
  return run;
}

}  // namespace marloch::test
