// marloch-invoke as a process of its own, started without a shell: every argument reaches it as it
// is, so no quoting can change what a test sends.
#pragma once
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

extern "C" char** environ;

namespace marloch::test {

struct InvokeOptions {
  std::filesystem::path program = MARLOCH_INVOKE;  // or a copy of it elsewhere
  bool without_display = false;                    // DISPLAY removed from its environment
};

// Starts the program with `args`; its standard output goes to the descriptor `out`. Answers its id.
inline pid_t start_invoke_with_output(const std::vector<std::string>& args, int out,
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
  return pid;
}

// The same with its standard output written to the file `out`.
inline pid_t start_invoke(const std::vector<std::string>& args, const std::filesystem::path& out,
                          const InvokeOptions& options = {}) {
  int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create " + out.string());
  pid_t pid = start_invoke_with_output(args, fd, options);
  close(fd);
  return pid;
}

// Waits for the process to end: its exit code, or -1 when a signal ended it.
inline int wait_exit_code(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Invocation {
  std::string out;  // standard output, whole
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
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = start_invoke_with_output(args, fds[1], options);
  close(fds[1]);
  Invocation run;
  char buffer[4096];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
    run.out.append(buffer, static_cast<std::size_t>(n));
  close(fds[0]);
  run.exit_code = wait_exit_code(pid);
  return run;
}

}  // namespace marloch::test
