// Root ignores permission bits, so a test of a permission failure runs the operation in a forked
// child that has dropped to the user "nobody". The child's answer comes back as text.
#pragma once
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <stdexcept>
#include <string>

namespace marloch::test {

inline uid_t nobody_uid() {
  const passwd* pw = getpwnam("nobody");
  if (!pw) throw std::runtime_error("no user nobody");
  return pw->pw_uid;
}

inline gid_t nobody_gid() {
  const passwd* pw = getpwnam("nobody");
  if (!pw) throw std::runtime_error("no user nobody");
  return pw->pw_gid;
}

// Runs body in a child as "nobody" (unchanged when the tests already run unprivileged) and answers
// what it returned.
inline std::string run_as_nobody(const std::function<std::string()>& body) {
  uid_t uid = nobody_uid();
  gid_t gid = nobody_gid();
  int fds[2];
  if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    close(fds[0]);
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)) _exit(3);
    std::string answer = body();
    const char* data = answer.data();
    std::size_t left = answer.size();
    while (left > 0) {
      ssize_t n = write(fds[1], data, left);
      if (n <= 0) _exit(4);
      data += n;
      left -= static_cast<std::size_t>(n);
    }
    _exit(0);
  }
  close(fds[1]);
  std::string answer;
  char buffer[4096];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
    answer.append(buffer, static_cast<std::size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("child as nobody failed");
  return answer;
}

}  // namespace marloch::test
