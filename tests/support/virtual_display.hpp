// A private X display for tests that open real windows: Xvfb on a display it picks itself, normally
// with the xcompmgr compositor so transparent windows really are see-through. Both are stopped at the end.
#pragma once
#include <X11/Xlib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// The process's own environment, which the ChildProcess constructor reads as the starting point
// for the child's environment.
extern char** environ;

namespace marloch::test {

// A child process with our environment plus the given changes (an empty value removes the variable).
class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& argv,
               const std::map<std::string, std::string>& env_changes = {}) {
    // The child's environment is built in a map: each NAME=value entry is split at its first '=',
    // so a value that itself holds '=' keeps it. Then each change replaces its variable, or erases
    // it when the value is empty. For example, {"DISPLAY", ":5"} sets DISPLAY to :5, while
    // {"DISPLAY", ""} leaves the child with no DISPLAY.
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      const std::size_t eq = entry.find('=');
      if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [name, value] : env_changes) {
      if (value.empty())
        env.erase(name);
      else
        env[name] = value;
    }
    std::vector<std::string> env_text;
    for (const auto& [name, value] : env) env_text.push_back(name + "=" + value);
    std::vector<char*> envp;
    // These char* point into env_text's strings, so env_text must stay alive, unchanged, until
    // posix_spawnp has run.
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    // The arguments are copied into args so that argp can hold non-const char* into strings that
    // live until the spawn.
    for (auto& a : args) argp.push_back(a.data());
    argp.push_back(nullptr);
    // posix_spawnp looks argv[0] up on PATH; a spawn failure throws, so no object exists without a
    // started child.
    if (posix_spawnp(&pid_, argp[0], nullptr, nullptr, argp.data(), envp.data()) != 0)
      throw std::runtime_error("cannot start " + argv[0]);
  }
  // A child already reaped by wait_for_exit has pid_ -1 and is neither signalled nor waited for
  // again.
  ~ChildProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  // Copying is deleted so that only one object signals and reaps a given pid.
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }

  // The exit code once the process ends; none if it still runs after the wait.
  std::optional<int> wait_for_exit(std::chrono::seconds limit) {
    // Polls every 20 ms with WNOHANG until the limit passes, so the call never blocks past the
    // limit by more than one sleep.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        // Death by a signal is reported as 128 plus its number, as shells do: SIGTERM (15) gives
        // 143. pid_ becomes -1 first, so the destructor leaves a reaped pid alone.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
  }

 private:
  // -1 means there is no child left to stop.
  pid_t pid_ = -1;
};

class VirtualDisplay {
 public:
  // Xvfb chooses a free display and writes its number, ended by a newline, to the pipe end named
  // by -displayfd. The number is read a byte at a time, with each poll waiting up to 30 s for the
  // next byte.
  explicit VirtualDisplay(bool with_compositor = true) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    xvfb_.emplace(std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                           "1920x1080x24", "-noreset", "-nolisten", "tcp"});
    // The parent's copy of the write end is closed so that read returns 0 instead of hanging if
    // Xvfb exits without writing.
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char c = 0;
    while (poll(&p, 1, 30000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    // No digits means Xvfb ended or timed out; throwing here still destroys the already started
    // xvfb_ member, which stops the server.
    if (number.empty()) throw std::runtime_error("Xvfb did not start");
    name_ = ":" + number;
    display_ = XOpenDisplay(name_.c_str());
    if (!display_) throw std::runtime_error("cannot open " + name_);
    if (!with_compositor) return;
    compositor_.emplace(std::vector<std::string>{"xcompmgr"},
                        std::map<std::string, std::string>{{"DISPLAY", name_}});
    // The compositor owns this selection once it runs.
    const Atom cm = XInternAtom(display_, "_NET_WM_CM_S0", False);
    // Up to 600 tries at 50 ms each, about 30 s, for xcompmgr to take the compositing-manager
    // selection of screen 0.
    for (int i = 0; i < 600 && XGetSelectionOwner(display_, cm) == None; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (XGetSelectionOwner(display_, cm) == None) throw std::runtime_error("xcompmgr did not start");
  }
  // The test's connection is closed first. The explicit resets stop xcompmgr while its server
  // still runs, and Xvfb last.
  ~VirtualDisplay() {
    if (display_) XCloseDisplay(display_);
    compositor_.reset();
    xvfb_.reset();
  }
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  const std::string& name() const { return name_; }
  Display* x() const { return display_; }

  // The top-level window with this title, waiting for it to be mapped; none after a generous wait.
  std::optional<Window> wait_for_window(const std::string& title) const {
    // Up to 600 rounds at 50 ms each. Only direct children of the root are inspected, matched by
    // the name XFetchName reports; a match counts only once it is IsViewable.
    for (int i = 0; i < 600; ++i) {
      Window root_back, parent;
      Window* children = nullptr;
      unsigned int count = 0;
      XQueryTree(display_, DefaultRootWindow(display_), &root_back, &parent, &children, &count);
      std::optional<Window> found;
      for (unsigned int k = 0; k < count && !found; ++k) {
        char* name = nullptr;
        XWindowAttributes attributes;
        if (XFetchName(display_, children[k], &name) && name && title == name &&
            XGetWindowAttributes(display_, children[k], &attributes) && attributes.map_state == IsViewable)
          found = children[k];
        // The name and the children list are buffers Xlib allocated, so each is freed with XFree
        // in every round, found or not.
        if (name) XFree(name);
      }
      if (children) XFree(children);
      if (found) return found;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
  }

 private:
  // These are optional so that the constructor can start the processes one at a time and the
  // destructor can stop them in a chosen order.
  std::optional<ChildProcess> xvfb_;
  std::optional<ChildProcess> compositor_;
  std::string name_;
  Display* display_ = nullptr;
};

}  // namespace marloch::test
