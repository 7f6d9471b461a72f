// The real launcher program: a second start, and a start-up that cannot run.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

// After GoogleTest: Xlib's macros (None, Bool) would break its headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include "settings/settings.hpp"
#include "support/as_nobody.hpp"
#include "support/scratch_dir.hpp"
#include "support/xvfb.hpp"

extern char** environ;

namespace marloch {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto patience = 30s;

// The current environment with some variables replaced (a value of nullopt removes one).
std::vector<std::string> environment_with(
    const std::vector<std::pair<std::string, std::optional<std::string>>>& changes) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    std::string name = entry.substr(0, entry.find('='));
    bool replaced = std::ranges::any_of(changes, [&](const auto& c) { return c.first == name; });
    if (!replaced) env.push_back(entry);
  }
  for (const auto& [name, value] : changes) {
    if (value) env.push_back(name + "=" + *value);
  }
  return env;
}

struct Child {
  pid_t pid = -1;
  int stderr_fd = -1;
};

// Starts a program, with its standard error on a pipe when `capture_errors` (else discarded so it can
// never fill up); it is killed if this test process dies.
Child spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
            bool capture_errors = false) {
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return {};
  std::vector<char*> argv, envp;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  Child child;
  child.pid = fork();
  if (child.pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(capture_errors ? pipe_fds[1] : null, STDERR_FILENO);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(pipe_fds[1]);
  if (capture_errors) {
    child.stderr_fd = pipe_fds[0];
  } else {
    close(pipe_fds[0]);
  }
  return child;
}

// The exit code, or nullopt when the child did not end in time (it is then killed).
std::optional<int> wait_for_exit(pid_t pid, std::chrono::seconds timeout) {
  auto deadline = Clock::now() + timeout;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return std::nullopt;
    }
    std::this_thread::sleep_for(20ms);
  }
  return WIFEXITED(status) ? std::optional(WEXITSTATUS(status)) : std::optional(-WTERMSIG(status));
}

std::string read_all(int fd) {
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
  close(fd);
  return out;
}

// Windows may vanish between listing and looking at them; Xlib's default handler would end the test.
int ignore_x_errors(Display*, XErrorEvent*) {
  return 0;
}

std::vector<Window> windows_named(Display* display, const std::string& name) {
  XSetErrorHandler(ignore_x_errors);
  std::vector<Window> found;
  Window root_return, parent;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root_return, &parent, &children, &count))
    return found;
  for (unsigned i = 0; i < count; ++i) {
    char* title = nullptr;
    XWindowAttributes attributes;
    if (XFetchName(display, children[i], &title) && title && name == title &&
        XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable) {
      found.push_back(children[i]);
    }
    if (title) XFree(title);
  }
  if (children) XFree(children);
  return found;
}

// The launcher's shown windows, once there is one (none when none came in time).
std::vector<Window> wait_for_launcher_windows(Display* display) {
  std::vector<Window> found;
  for (auto deadline = Clock::now() + patience; found.empty() && Clock::now() < deadline;) {
    std::this_thread::sleep_for(50ms);
    found = windows_named(display, "Marloch Launcher");
  }
  return found;
}

Window focused_window(Display* display) {
  Window focus;
  int revert;
  XGetInputFocus(display, &focus, &revert);
  return focus;
}

struct Geometry {
  int x = 0, y = 0;
  unsigned width = 0, height = 0;
  bool operator==(const Geometry&) const = default;
  friend void PrintTo(const Geometry& g, std::ostream* out) {
    *out << g.width << "x" << g.height << "+" << g.x << "+" << g.y;
  }
};

Geometry geometry_of(Display* display, Window window) {
  XWindowAttributes a;
  XGetWindowAttributes(display, window, &a);
  Window child;
  Geometry g{0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height)};
  XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &g.x, &g.y, &child);
  return g;
}

// Real pointer input through the X server's test extension.
void pointer(const std::string& display, const std::string& actions) {
  std::string command = "DISPLAY=" + display + " xdotool " + actions;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

class LauncherProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("marloch-launcher-test-" + std::to_string(getpid()));
    for (const char* var : {"XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
      fs::create_directories(root_ / var);
      env_changes_.emplace_back(var, (root_ / var).string());
    }
  }
  void TearDown() override { fs::remove_all(root_); }

  fs::path root_;
  std::vector<std::pair<std::string, std::optional<std::string>>> env_changes_;
};

TEST_F(LauncherProcessTest, ASecondStartEndsWithCodeZeroAndBringsTheFirstWindowForward) {
  testing::Xvfb xvfb;
  env_changes_.emplace_back("DISPLAY", xvfb.display());
  auto env = environment_with(env_changes_);
  Display* display = XOpenDisplay(xvfb.display().c_str());
  ASSERT_NE(display, nullptr);

  Child first = spawn({MARLOCH_LAUNCHER}, env);
  ASSERT_GT(first.pid, 0);
  std::vector<Window> launcher = wait_for_launcher_windows(display);
  ASSERT_EQ(launcher.size(), 1u) << "the first launcher shows no window";

  // Another window takes the focus away before each later start.
  Window other = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 200, 200, 0, 0, 0);
  XMapWindow(display, other);
  XSync(display, False);

  // A later start hands over and ends whatever it is given: arguments, no display (it must not need
  // one to find the running launcher), no runtime folder (the same data folder is the same launcher).
  struct Case {
    std::string_view name;
    std::vector<std::pair<std::string, std::optional<std::string>>> changes;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"arguments", {}, {"--any", "argument"}},
      {"no display", {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}}, {}},
      {"no runtime folder", {{"XDG_RUNTIME_DIR", std::nullopt}}, {}},
  };
  for (const Case& c : cases) {
    for (auto deadline = Clock::now() + patience;
         focused_window(display) != other && Clock::now() < deadline;) {
      XSetInputFocus(display, other, RevertToParent, CurrentTime);
      XSync(display, False);
      std::this_thread::sleep_for(50ms);
    }
    ASSERT_EQ(focused_window(display), other) << c.name;

    auto changes = env_changes_;
    for (const auto& change : c.changes) {
      std::erase_if(changes, [&](const auto& e) { return e.first == change.first; });
      changes.push_back(change);
    }
    std::vector<std::string> args = {MARLOCH_LAUNCHER};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Child second = spawn(args, environment_with(changes));
    ASSERT_GT(second.pid, 0);
    EXPECT_EQ(wait_for_exit(second.pid, patience), 0) << c.name;

    bool came_forward = false;
    for (auto deadline = Clock::now() + patience; !came_forward && Clock::now() < deadline;) {
      std::this_thread::sleep_for(50ms);
      came_forward = focused_window(display) == launcher[0];
    }
    EXPECT_TRUE(came_forward) << c.name << ": the first launcher's window did not take the focus";
    EXPECT_EQ(windows_named(display, "Marloch Launcher").size(), 1u) << c.name;
  }

  kill(first.pid, SIGTERM);
  wait_for_exit(first.pid, patience);
  XCloseDisplay(display);
}

TEST_F(LauncherProcessTest, TheTitleBarMovesTheWindowAndNothingElseDoesAtEveryScale) {
  // A fractional desktop scale zooms the page: the window grows with it, the page keeps its layout,
  // and a press on the title bar must still be found where the page sees it.
  for (double scale : {1.0, 1.5, 2.0}) {
    SCOPED_TRACE(fmt::format("scale {}", scale));
    auto at = [scale](int css) { return static_cast<int>(css * scale); };
    testing::Xvfb xvfb("3840x2160x24");
    auto changes = env_changes_;
    changes.emplace_back("DISPLAY", xvfb.display());
    changes.emplace_back("GDK_DPI_SCALE", fmt::format("{}", scale));
    Display* display = XOpenDisplay(xvfb.display().c_str());
    ASSERT_NE(display, nullptr);
    Child launcher = spawn({MARLOCH_LAUNCHER}, environment_with(changes));
    ASSERT_GT(launcher.pid, 0);
    std::vector<Window> found = wait_for_launcher_windows(display);
    ASSERT_EQ(found.size(), 1u);
    Window window = found[0];
    Geometry start = geometry_of(display, window);
    const unsigned width = at(1100), height = at(650);
    EXPECT_EQ(start, (Geometry{static_cast<int>(3840 - width) / 2, static_cast<int>(2160 - height) / 2, width,
                               height}));

    // A press on the title bar and a move: until the page is up the press lands on nothing.
    auto drag = [&](int from_x, int from_y) {
      pointer(xvfb.display(),
              fmt::format("mousemove {} {} mousedown 1 sleep 0.1 mousemove {} {} sleep 0.1 "
                          "mousemove {} {} sleep 0.2 mouseup 1 sleep 0.2",
                          from_x, from_y, from_x + 40, from_y + 20, from_x + 100, from_y + 50));
    };
    Geometry moved = start;
    for (auto deadline = Clock::now() + patience; moved == start && Clock::now() < deadline;) {
      drag(start.x + at(300), start.y + at(18));
      moved = geometry_of(display, window);
    }
    EXPECT_EQ(moved, (Geometry{start.x + 100, start.y + 50, width, height}));

    // The page's body is no drag region, and a double-click on the title bar changes nothing.
    drag(moved.x + at(550), moved.y + at(300));
    EXPECT_EQ(geometry_of(display, window), moved);
    pointer(xvfb.display(), fmt::format("mousemove {} {} click --repeat 2 --delay 80 1 sleep 0.5",
                                        moved.x + at(300), moved.y + at(18)));
    EXPECT_EQ(geometry_of(display, window), moved);

    kill(launcher.pid, SIGTERM);
    wait_for_exit(launcher.pid, patience);
    XCloseDisplay(display);
  }
}

// What share of a picture of the window is light (the toolkit's grey, a white web view), and what
// share differs from the page's dark background (the page has painted).
struct FrameShares {
  double light = 0;
  double not_background = 0;
};

// Pictures of one window through shared memory: the fastest the X server gives them.
class WindowPictures {
 public:
  WindowPictures(Display* display, Window window, unsigned width, unsigned height)
      : display_(display), window_(window) {
    int screen = DefaultScreen(display);
    image_ = XShmCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen), ZPixmap,
                             nullptr, &shm_, width, height);
    if (!image_) return;
    shm_.shmid = shmget(IPC_PRIVATE, image_->bytes_per_line * image_->height, IPC_CREAT | 0600);
    shm_.shmaddr = image_->data = static_cast<char*>(shmat(shm_.shmid, nullptr, 0));
    shm_.readOnly = False;
    attached_ = shm_.shmaddr != reinterpret_cast<char*>(-1) && XShmAttach(display, &shm_);
    XSync(display, False);
    shmctl(shm_.shmid, IPC_RMID, nullptr);  // gone once both sides let go
  }
  ~WindowPictures() {
    if (attached_) XShmDetach(display_, &shm_);
    if (shm_.shmaddr && shm_.shmaddr != reinterpret_cast<char*>(-1)) shmdt(shm_.shmaddr);
    if (image_) {
      image_->data = nullptr;
      XDestroyImage(image_);
    }
  }
  bool ready() const { return attached_ && image_->bits_per_pixel == 32; }

  std::optional<FrameShares> take() {
    if (!XShmGetImage(display_, window_, image_, 0, 0, AllPlanes)) return std::nullopt;
    long counted = 0, light = 0, other = 0;
    for (int y = 0; y < image_->height; y += 2) {
      const auto* row = reinterpret_cast<const std::uint32_t*>(image_->data + y * image_->bytes_per_line);
      for (int x = 0; x < image_->width; x += 2) {
        std::uint32_t p = row[x];
        int r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
        ++counted;
        if (r * 299 + g * 587 + b * 114 > 160 * 1000) ++light;
        if (std::abs(r - 0x0e) > 24 || std::abs(g - 0x0e) > 24 || std::abs(b - 0x1a) > 24) ++other;
      }
    }
    return FrameShares{static_cast<double>(light) / counted, static_cast<double>(other) / counted};
  }

 private:
  Display* display_;
  Window window_;
  XImage* image_ = nullptr;
  XShmSegmentInfo shm_{};
  bool attached_ = false;
};

// From the moment the window maps until the page stands, every picture of it is the page's dark
// background or the page: never the toolkit's light grey or a white web view.
TEST_F(LauncherProcessTest, FromItsFirstMapTheWindowShowsNoLightFrame) {
  testing::Xvfb xvfb;
  env_changes_.emplace_back("DISPLAY", xvfb.display());
  Display* display = XOpenDisplay(xvfb.display().c_str());
  ASSERT_NE(display, nullptr);
  XSetErrorHandler(ignore_x_errors);
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  XSync(display, False);
  Child launcher = spawn({MARLOCH_LAUNCHER}, environment_with(env_changes_));
  ASSERT_GT(launcher.pid, 0);

  Window window = 0;
  for (auto deadline = Clock::now() + patience; !window && Clock::now() < deadline;) {
    if (!XPending(display)) {
      std::this_thread::sleep_for(1ms);
      continue;
    }
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != MapNotify) continue;
    char* title = nullptr;
    if (XFetchName(display, event.xmap.window, &title) && title && std::string(title) == "Marloch Launcher")
      window = event.xmap.window;
    if (title) XFree(title);
  }
  ASSERT_NE(window, 0u) << "the launcher's window was not mapped";
  Geometry size = geometry_of(display, window);
  {
    WindowPictures pictures(display, window, size.width, size.height);
    EXPECT_TRUE(pictures.ready()) << "no shared-memory pictures from this X server";
    // As fast as the server gives pictures, until the page has stood for two seconds.
    int frames = 0, light_frames = 0, first_light = -1;
    double most_light = 0;
    std::optional<Clock::time_point> page_since;
    for (auto deadline = Clock::now() + patience;
         pictures.ready() && Clock::now() < deadline && (!page_since || Clock::now() < *page_since + 2s);) {
      auto shares = pictures.take();
      if (!shares) continue;
      ++frames;
      most_light = std::max(most_light, shares->light);
      if (shares->light > 0.25 && light_frames++ == 0) first_light = frames;
      if (!page_since && shares->not_background > 0.3) page_since = Clock::now();
    }
    // How many pictures the server gives depends on how busy the machine is; each one counts.
    EXPECT_TRUE(page_since) << "the page never painted, in " << frames << " pictures";
    EXPECT_EQ(light_frames, 0) << "first light frame: " << first_light << " of " << frames
                               << ", the lightest with " << most_light << " of its pixels light";
  }

  kill(launcher.pid, SIGTERM);
  wait_for_exit(launcher.pid, patience);
  XCloseDisplay(display);
}

// The application data folder decides whose settings, game folder and lock the launcher takes: a
// folder that is not the user's alone is refused before anything in it is used.
TEST_F(LauncherProcessTest, ADataFolderThatIsNotTheUsersAloneEndsTheStartUp) {
  env_changes_.emplace_back("DISPLAY", std::nullopt);
  env_changes_.emplace_back("WAYLAND_DISPLAY", std::nullopt);
  const fs::path data = root_ / "XDG_CONFIG_HOME" / built_in_settings().identifier;
  const fs::path elsewhere = root_ / "elsewhere";
  struct Case {
    std::string_view name;
    std::function<void()> plant;
    std::string error;
  };
  const std::string not_own = fmt::format(
      "cannot use the application data folder {}: {} is not a folder of "
      "this user alone",
      data.string(), data.string());
  const Case cases[] = {
      {"another user's folder",
       [&] {
         fs::create_directory(data);
         ASSERT_EQ(chown(data.c_str(), test::nobody_uid(), test::nobody_gid()), 0);
       },
       not_own},
      {"a folder that anyone may write",
       [&] {
         fs::create_directory(data);
         ASSERT_EQ(chmod(data.c_str(), 0777), 0);
       },
       not_own},
      {"a link to a folder", [&] { fs::create_directory_symlink(elsewhere, data); }, not_own},
      {"a lock that is a link",
       [&] {
         fs::create_directory(data);
         ASSERT_EQ(chmod(data.c_str(), 0700), 0);
         fs::create_symlink(elsewhere / "file", data / "instance.lock");
       },
       fmt::format("cannot open {}: Too many levels of symbolic links", (data / "instance.lock").string())},
  };
  for (const Case& c : cases) {
    fs::remove_all(data);
    fs::remove_all(elsewhere);
    fs::create_directory(elsewhere);
    test::write_file(elsewhere / "file", "the player's");
    c.plant();
    Child child = spawn({MARLOCH_LAUNCHER}, environment_with(env_changes_), true);
    ASSERT_GT(child.pid, 0);
    std::string errors = read_all(child.stderr_fd);
    EXPECT_EQ(wait_for_exit(child.pid, patience), 101) << c.name;
    EXPECT_NE(errors.find("marloch-launcher: error while running the application: plugin single_instance "
                          "failed to start: " +
                          c.error),
              std::string::npos)
        << c.name << ": " << errors;
    EXPECT_EQ(test::read_file(elsewhere / "file"), "the player's") << c.name;
    EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere), {}), 1) << c.name;
  }
}

// The single-instance socket: no other user may reach it, whatever the umask the launcher started
// with; a line without end is cut off, and connections that are held open are closed, so that none
// of it can use up the launcher's memory or descriptors, and a later start still hands over.
TEST_F(LauncherProcessTest, TheInstanceSocketIsTheUsersAloneAndHoldsNothingLong) {
  testing::Xvfb xvfb;
  env_changes_.emplace_back("DISPLAY", xvfb.display());
  Display* display = XOpenDisplay(xvfb.display().c_str());
  ASSERT_NE(display, nullptr);
  const mode_t umask_before = umask(0);
  Child first = spawn({MARLOCH_LAUNCHER}, environment_with(env_changes_));
  umask(umask_before);
  ASSERT_GT(first.pid, 0);
  std::vector<Window> launcher = wait_for_launcher_windows(display);
  ASSERT_EQ(launcher.size(), 1u) << "the first launcher shows no window";
  const std::string socket_path =
      test::read_file(root_ / "XDG_CONFIG_HOME" / built_in_settings().identifier / "instance.lock");
  ASSERT_TRUE(socket_path.starts_with((root_ / "XDG_RUNTIME_DIR").string())) << socket_path;

  struct stat st {};
  ASSERT_EQ(stat(socket_path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto connect_to_socket = [&socket_path]() {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Neither a connect nor a send waits long for a launcher that stopped taking them.
    const timeval wait{2, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    socket_path.copy(address.sun_path, sizeof address.sun_path - 1);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      const int error = errno;
      close(fd);
      return -error;
    }
    return fd;
  };
  EXPECT_EQ(test::run_as_nobody([&] { return std::to_string(connect_to_socket()); }),
            std::to_string(-EACCES));

  // A line without end: the launcher stops reading it long before it ends.
  {
    const int fd = connect_to_socket();
    ASSERT_GE(fd, 0);
    const std::string piece(1 << 16, 'x');
    std::size_t sent = 0;
    constexpr std::size_t endless = 256u << 20;
    while (sent < endless) {
      ssize_t n = send(fd, piece.data(), piece.size(), MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    close(fd);
    EXPECT_LT(sent, 16u << 20) << "the launcher went on reading a line without end";
  }

  // Connections held open, far more than a launcher needs: each is closed by the launcher.
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  const rlim_t soft_before = limit.rlim_cur;
  limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 4096);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
  std::vector<pollfd> held;
  for (int i = 0; i < 1500; ++i) {
    const int fd = connect_to_socket();
    if (fd < 0) break;  // the listening queue may be full for a moment
    held.push_back({fd, POLLIN, 0});
  }
  EXPECT_GT(held.size(), 1000u);

  // A later start still hands over.
  Window other = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 200, 200, 0, 0, 0);
  XMapWindow(display, other);
  XSync(display, False);
  for (auto deadline = Clock::now() + patience;
       focused_window(display) != other && Clock::now() < deadline;) {
    XSetInputFocus(display, other, RevertToParent, CurrentTime);
    XSync(display, False);
    std::this_thread::sleep_for(50ms);
  }
  Child second = spawn({MARLOCH_LAUNCHER}, environment_with(env_changes_));
  EXPECT_EQ(wait_for_exit(second.pid, patience), 0);
  bool came_forward = false;
  for (auto deadline = Clock::now() + patience; !came_forward && Clock::now() < deadline;) {
    std::this_thread::sleep_for(50ms);
    came_forward = focused_window(display) == launcher[0];
  }
  EXPECT_TRUE(came_forward) << "the later start was not heard";

  std::size_t closed = 0;
  for (auto deadline = Clock::now() + patience; closed < held.size() && Clock::now() < deadline;) {
    poll(held.data(), held.size(), 100);
    for (pollfd& p : held) {
      char byte;
      if (p.fd >= 0 && p.revents != 0 && recv(p.fd, &byte, 1, MSG_DONTWAIT) == 0) {
        close(p.fd);
        p.fd = -1;
        ++closed;
      }
    }
  }
  for (const pollfd& p : held) {
    if (p.fd >= 0) close(p.fd);
  }
  limit.rlim_cur = soft_before;
  setrlimit(RLIMIT_NOFILE, &limit);
  EXPECT_EQ(closed, held.size()) << "connections held open stayed open";

  kill(first.pid, SIGTERM);
  wait_for_exit(first.pid, patience);
  XCloseDisplay(display);
}

TEST_F(LauncherProcessTest, AStartUpThatCannotRunEndsWithCode101) {
  env_changes_.emplace_back("DISPLAY", std::nullopt);
  env_changes_.emplace_back("WAYLAND_DISPLAY", std::nullopt);
  Child child = spawn({MARLOCH_LAUNCHER}, environment_with(env_changes_), true);
  ASSERT_GT(child.pid, 0);
  std::string errors = read_all(child.stderr_fd);
  EXPECT_EQ(wait_for_exit(child.pid, patience), 101);
  EXPECT_NE(errors.find("marloch-launcher: error while running the application: cannot open the display"),
            std::string::npos)
      << errors;
}

}  // namespace
}  // namespace marloch
