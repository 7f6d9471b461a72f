// One launcher per application data folder, so that no two ever share the settings, the stat cache
// or the game folder: the first start holds a lock file in that folder for the life of its process
// and listens on a Unix socket, in the user's runtime folder where there is one (private to the
// user), else in the data folder; the lock file names the socket. A later start finds the lock
// taken, sends its command line and working folder as one JSON line to that socket and ends. None
// of it needs the display, so a later start without one hands over too. The data folder must be
// the user's alone (another user's folder, or a link of theirs, would hand them the settings, the
// game folder and the lock), and so is the socket, whatever the umask.
#include <fcntl.h>
#include <gio/gunixsocketaddress.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <list>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "json/document.hpp"
#include "platform/files.hpp"
#include "shell/gtk/internal.hpp"
#include "shell/gtk/plugins.hpp"
#include "shell/second_start.hpp"

namespace marloch::shell::gtk {
namespace {

// A later start's message is its command line and working folder: far below this. A longer one is
// cut off with its connection, so that whoever writes to the socket cannot grow the launcher.
constexpr std::size_t max_message = 1 << 20;
// A later start needs one connection for a moment; beyond this many at once the oldest is closed,
// so that held connections cannot use up the launcher's descriptors.
constexpr std::size_t max_connections = 16;
// A later start writes its line as soon as it is connected; a connection still open after this
// long is closed.
constexpr guint connection_seconds = 10;

std::vector<std::string> own_command_line() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::vector<std::string> args;
  for (std::string arg; std::getline(in, arg, '\0');) args.push_back(arg);
  return args;
}

// Where the socket of the instance for `data_dir` lies: the runtime folder when the environment
// names one, else the data folder itself. A path too long for a socket address means no socket:
// the lock still keeps a second launcher from running.
std::optional<std::filesystem::path> socket_path_for(const std::filesystem::path& data_dir,
                                                     const std::string& identifier) {
  constexpr std::size_t max_socket_path = sizeof(sockaddr_un::sun_path) - 1;
  std::vector<std::filesystem::path> candidates;
  if (const char* runtime = g_getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
    // Several data folders may share the runtime folder: the name says which one this is.
    std::uint64_t hash = 14695981039346656037ull;  // FNV-1a of the data folder's path
    for (unsigned char c : data_dir.native()) hash = (hash ^ c) * 1099511628211ull;
    candidates.push_back(std::filesystem::path(runtime) / fmt::format("{}-{:016x}.sock", identifier, hash));
  }
  candidates.push_back(data_dir / "instance.sock");
  for (const auto& path : candidates) {
    if (path.native().size() <= max_socket_path) return path;
  }
  return std::nullopt;
}

std::string current_folder() {
  char* dir = g_get_current_dir();
  std::string out = dir;
  g_free(dir);
  return out;
}

class SingleInstance final : public Plugin {
 public:
  explicit SingleInstance(SecondInstanceCallback callback) : callback_(std::move(callback)) {}
  ~SingleInstance() override {
    for (Connection* connection : connections_) {
      connection->self = nullptr;
      g_cancellable_cancel(connection->cancellable.get());
    }
    if (service_) {
      g_socket_service_stop(service_);
      g_object_unref(service_);
      ::unlink(socket_path_.c_str());
    }
    if (lock_fd_ >= 0) ::close(lock_fd_);
  }

  std::string_view area() const override { return "single_instance"; }
  bool call(AppHandle&, std::string_view, const nlohmann::json&, Responder&) override { return false; }

  InitResult init(AppHandle& app, const AppContext& context) override {
    app_ = &app;
    std::filesystem::path dir = app.app_data_dir();
    // Missing folders above it are made for this user alone too; a failure shows in the next step.
    if (dir.has_parent_path()) g_mkdir_with_parents(dir.parent_path().c_str(), 0700);
    if (auto own = platform::create_private_folder(dir); !own) {
      return std::unexpected(fmt::format("cannot use the application data folder {}: {}", dir.string(),
                                         own.error().description()));
    }
    std::filesystem::path lock_path = dir / "instance.lock";
    lock_fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock_fd_ < 0)
      return std::unexpected(fmt::format("cannot open {}: {}", lock_path.string(), std::strerror(errno)));
    if (::flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK)
        return std::unexpected(fmt::format("cannot lock {}: {}", lock_path.string(), std::strerror(errno)));
      hand_over();
      return 0;
    }
    auto socket_path = socket_path_for(dir, context.identifier);
    if (!socket_path) return std::nullopt;
    if (auto listening = listen(*socket_path); !listening) return listening;
    // The socket's path is the lock file's content, for a later start to read.
    const std::string& text = socket_path->native();
    if (::ftruncate(lock_fd_, 0) != 0 ||
        ::pwrite(lock_fd_, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) {
      return std::unexpected(fmt::format("cannot write {}: {}", lock_path.string(), std::strerror(errno)));
    }
    return std::nullopt;
  }

 private:
  // The socket named in the lock file, once the running instance has written it.
  std::string announced_socket() const {
    char buffer[sizeof(sockaddr_un::sun_path)];
    ssize_t n = ::pread(lock_fd_, buffer, sizeof buffer, 0);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
  }

  // The running instance may still be setting up its socket: try for a few seconds. Whether or not
  // the hand-over arrives, this start ends: two launchers never run side by side.
  void hand_over() {
    nlohmann::json message = {{"args", own_command_line()}, {"cwd", current_folder()}};
    auto line_of = [](const nlohmann::json& m) {
      return m.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    };
    std::string line = line_of(message);
    // The running launcher looks at none of it: a command line too long to take still brings it forward.
    if (line.size() > max_message)
      line = line_of({{"args", nlohmann::json::array()}, {"cwd", message["cwd"]}});
    GRef<GSocketClient> client(g_socket_client_new());
    for (int attempt = 0; attempt < 50; ++attempt) {
      std::string path = announced_socket();
      GRef<GSocketAddress> address(path.empty() ? nullptr : g_unix_socket_address_new(path.c_str()));
      GRef<GSocketConnection> connection(
          address.get()
              ? g_socket_client_connect(client.get(), G_SOCKET_CONNECTABLE(address.get()), nullptr, nullptr)
              : nullptr);
      if (connection.get()) {
        GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection.get()));
        g_output_stream_write_all(out, line.data(), line.size(), nullptr, nullptr, nullptr);
        g_io_stream_close(G_IO_STREAM(connection.get()), nullptr, nullptr);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }

  InitResult listen(const std::filesystem::path& socket_path) {
    socket_path_ = socket_path;
    ::unlink(socket_path_.c_str());  // left by an instance that ended without cleaning up
    auto failure = [&](GError* error) {
      std::string why = error->message;
      g_clear_error(&error);
      return std::unexpected(fmt::format("cannot listen on {}: {}", socket_path_.string(), why));
    };
    GError* error = nullptr;
    GRef<GSocket> socket(
        g_socket_new(G_SOCKET_FAMILY_UNIX, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_DEFAULT, &error));
    if (!socket.get()) return failure(error);
    // Linux gives the socket's file the mode of the socket itself, less the umask: set before the
    // bind, no other user can ever connect, in whatever folder it lies.
    if (::fchmod(g_socket_get_fd(socket.get()), 0600) != 0) {
      return std::unexpected(
          fmt::format("cannot listen on {}: {}", socket_path_.string(), std::strerror(errno)));
    }
    GRef<GSocketAddress> address(g_unix_socket_address_new(socket_path_.c_str()));
    if (!g_socket_bind(socket.get(), address.get(), TRUE, &error) || !g_socket_listen(socket.get(), &error))
      return failure(error);
    service_ = g_socket_service_new();
    if (!g_socket_listener_add_socket(G_SOCKET_LISTENER(service_), socket.get(), nullptr, &error))
      return failure(error);
    g_signal_connect(service_, "incoming",
                     G_CALLBACK(+[](GSocketService*, GSocketConnection* connection, GObject*, gpointer self) {
                       static_cast<SingleInstance*>(self)->read_request(connection);
                       return TRUE;
                     }),
                     this);
    g_socket_service_start(service_);
    return std::nullopt;
  }

  // One connection being read: owned by its pending read, listed while it counts.
  struct Connection {
    Connection(SingleInstance* plugin, GSocketConnection* accepted)
        : self(plugin), connection(G_SOCKET_CONNECTION(g_object_ref(accepted))) {}
    SingleInstance* self;  // none once the plugin is gone
    GRef<GSocketConnection> connection;
    GRef<GCancellable> cancellable{g_cancellable_new()};
    guint deadline = 0;
    bool listed = true;
    std::string received;
    char buffer[4096];
  };

  void read_request(GSocketConnection* socket_connection) {
    if (connections_.size() == max_connections) drop(connections_.front());
    auto* connection = new Connection(this, socket_connection);
    connection->deadline = g_timeout_add_seconds(
        connection_seconds,
        [](gpointer data) {
          auto* connection = static_cast<Connection*>(data);
          connection->deadline = 0;
          if (connection->self) connection->self->drop(connection);
          return G_SOURCE_REMOVE;
        },
        connection);
    connections_.push_back(connection);
    read_more(connection);
  }

  // Ends the connection's read: its callback then closes it.
  void drop(Connection* connection) {
    connections_.remove(connection);
    connection->listed = false;
    g_cancellable_cancel(connection->cancellable.get());
  }

  static void read_more(Connection* connection) {
    g_input_stream_read_async(g_io_stream_get_input_stream(G_IO_STREAM(connection->connection.get())),
                              connection->buffer, sizeof connection->buffer, G_PRIORITY_DEFAULT,
                              connection->cancellable.get(), on_read, connection);
  }

  static void on_read(GObject* source, GAsyncResult* result, gpointer data) {
    auto* connection = static_cast<Connection*>(data);
    const gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, nullptr);
    std::optional<std::string> line;
    const bool counted = connection->self && connection->listed;
    if (n > 0 && counted) {
      const std::size_t searched = connection->received.size();
      connection->received.append(connection->buffer, static_cast<std::size_t>(n));
      const std::size_t end = connection->received.find('\n', searched);
      if (end == std::string::npos && connection->received.size() <= max_message)
        return read_more(connection);
      if (end <= max_message) line = connection->received.substr(0, end);
    } else if (n == 0 && counted && !connection->received.empty()) {
      line = std::move(connection->received);  // the last line needs no line break
    }
    SingleInstance* self = connection->self;
    if (counted) self->connections_.remove(connection);
    if (connection->deadline) g_source_remove(connection->deadline);
    g_io_stream_close(G_IO_STREAM(connection->connection.get()), nullptr, nullptr);
    delete connection;
    if (self && line) self->on_request(*line);
  }

  void on_request(std::string_view line) {
    SecondStart start = read_second_start(line);
    callback_(*app_, std::move(start.args), std::move(start.cwd));
  }

  SecondInstanceCallback callback_;
  AppHandle* app_ = nullptr;
  std::filesystem::path socket_path_;
  int lock_fd_ = -1;
  GSocketService* service_ = nullptr;
  std::list<Connection*> connections_;  // oldest first
};

}  // namespace

std::unique_ptr<Plugin> single_instance_plugin(SecondInstanceCallback on_second_instance) {
  return std::make_unique<SingleInstance>(std::move(on_second_instance));
}

}  // namespace marloch::shell::gtk
