#include "platform/process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "platform/file_error.hpp"
#include "platform/files.hpp"
#include "platform/posix/spawn.hpp"

extern char** environ;

namespace marloch::platform {
namespace {

bool is_windows_program(const std::filesystem::path& program) {
  // Without blocking: a named pipe at the path is no program, and must not hold the start up.
  int fd = ::open(program.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  const bool windows = posix::begins_like_windows_program(fd);
  ::close(fd);
  return windows;
}

std::optional<std::filesystem::path> find_on_path(std::string_view name) {
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  std::string_view rest = path;
  while (true) {
    std::size_t colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    // An empty entry means the current folder.
    std::filesystem::path candidate = std::filesystem::path(dir.empty() ? "." : dir) / name;
    struct stat st {};
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0) {
      return std::filesystem::absolute(candidate);
    }
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

// Owns the spawn attributes for the length of one start.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

}  // namespace

namespace posix {

bool begins_like_windows_program(int fd) {
  struct stat st {};
  char head[2] = {};
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::pread(fd, head, 2, 0) == 2 && head[0] == 'M' &&
         head[1] == 'Z';
}

std::expected<void, std::string> spawn_detached(std::filesystem::path executable,
                                                std::vector<std::string> argv_text, bool windows_program,
                                                const std::optional<std::filesystem::path>& working_dir,
                                                std::optional<int> inherited_fd) {
  if (windows_program) {
    if (auto wine = find_on_path("wine")) {
      argv_text[0] = executable.string();
      argv_text.insert(argv_text.begin(), wine->string());
      executable = *wine;
    }
  }
  std::vector<char*> argv;
  for (std::string& argument : argv_text) argv.push_back(argument.data());
  argv.push_back(nullptr);

  SpawnSetup setup;
  if (working_dir) posix_spawn_file_actions_addchdir_np(&setup.actions, working_dir->c_str());
  // Only the standard streams reach the child: a descriptor that another thread opens without
  // close-on-exec at this moment (a library's socket, say) would stay open for as long as the
  // program runs. The inherited one keeps its number, so the ones below it close one by one (a
  // number that is not open is no failure there).
  constexpr int first_closed = STDERR_FILENO + 1;
  if (inherited_fd) {
    for (int fd = first_closed; fd < *inherited_fd; ++fd)
      posix_spawn_file_actions_addclose(&setup.actions, fd);
    // A descriptor given to itself keeps its number and loses close-on-exec in the child alone.
    posix_spawn_file_actions_adddup2(&setup.actions, *inherited_fd, *inherited_fd);
  }
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, inherited_fd ? *inherited_fd + 1 : first_closed);
  // The child starts with no blocked signals and the default SIGPIPE, whatever our threads have set.
  sigset_t none, pipe_only;
  sigemptyset(&none);
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  posix_spawnattr_setsigmask(&setup.attributes, &none);
  posix_spawnattr_setsigdefault(&setup.attributes, &pipe_only);
  posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = 0;
  if (int error =
          posix_spawn(&pid, executable.c_str(), &setup.actions, &setup.attributes, argv.data(), environ)) {
    return std::unexpected(OsError::from_errno(error).description());
  }
  // Nobody waits for the program, but its exit status must still be collected, or it stays behind
  // as a zombie for as long as we run.
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
  return {};
}

}  // namespace posix

std::expected<void, std::string> start_process(const std::filesystem::path& program,
                                               const std::vector<std::string>& arguments,
                                               const std::optional<std::filesystem::path>& working_dir) {
  if (auto name = system_path(program); !name) return std::unexpected(name.error().description());
  if (working_dir) {
    if (auto name = system_path(*working_dir); !name) return std::unexpected(name.error().description());
  }
  // The program is found from our folder, as on Windows, not from the working folder the child
  // changes to first.
  std::error_code ec;
  std::filesystem::path executable = std::filesystem::absolute(program, ec);
  if (ec) return std::unexpected(OsError::from_errno(ec.value()).description());

  std::vector<std::string> argv{program.string()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const bool windows = is_windows_program(executable);
  return posix::spawn_detached(std::move(executable), std::move(argv), windows, working_dir, std::nullopt);
}

}  // namespace marloch::platform
