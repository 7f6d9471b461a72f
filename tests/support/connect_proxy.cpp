/*
 * Runs an HTTP proxy on loopback. The constructor binds a listener and starts the acceptor thread,
 * and the acceptor gives each client its own thread running serve. serve reads the request head,
 * then either opens a CONNECT tunnel or rewrites an absolute-form request for its origin, and
 * hands both sockets to pipe. One byte written to the wake pipe in the destructor makes the poll
 * in every thread return, so the acceptor and then each connection thread can be joined.
 */
#include "connect_proxy.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <stdexcept>
#include <string_view>

namespace marloch::test {
namespace {

// Loops because send may take only part of the buffer. MSG_NOSIGNAL keeps a peer that has closed
// from raising SIGPIPE, so such a peer shows up as a false return instead.
bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Answers a connected socket, or -1 when connect fails; callers then answer 502.
int connect_loopback(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// "127.0.0.1:8443" or "localhost:8443" -> 8443; 0 for another host (this proxy reaches loopback only).
int loopback_port(std::string_view authority) {
  // rfind takes the last colon, so "localhost:8443" splits into "localhost" and "8443". Nothing
  // after the colon gives 0.
  auto colon = authority.rfind(':');
  if (colon == std::string_view::npos) return 0;
  std::string_view host = authority.substr(0, colon);
  if (host != "127.0.0.1" && host != "localhost") return 0;
  int port = 0;
  for (char c : authority.substr(colon + 1)) {
    if (c < '0' || c > '9') return 0;
    port = port * 10 + (c - '0');
  }
  return port;
}

}  // namespace

// The wake pipe is made before the acceptor thread starts, so its first poll can already watch it.
// Binding port 0 lets the kernel pick a free port, and getsockname reads that port back into addr.
ConnectProxy::ConnectProxy() {
  if (::pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof addr;
  if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listener_, 16) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &size) != 0) {
    throw std::runtime_error("test proxy cannot listen on loopback");
  }
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

// The byte is never read, so the wake end stays readable for every poll still to come. The
// acceptor is joined before connections_ is walked, so no thread is added while the joins run.
ConnectProxy::~ConnectProxy() {
  char stop = 1;
  (void)!write(wake_[1], &stop, 1);
  acceptor_.join();
  for (std::thread& t : connections_) t.join();
  close(listener_);
  close(wake_[0]);
  close(wake_[1]);
}

std::size_t ConnectProxy::tunnels() const {
  return tunnels_;
}

std::size_t ConnectProxy::forwarded() const {
  return forwarded_;
}

// The wake descriptor is checked before accept, so once stopping no further client is taken. A
// failed poll or accept simply tries again.
void ConnectProxy::accept_loop() {
  for (;;) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents) return;
    int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    std::lock_guard lock(mutex_);
    connections_.emplace_back([this, client] { serve(client); });
  }
}

void ConnectProxy::serve(int client) {
  // The request head, and whatever came after it in the same reads.
  std::string head;
  char buffer[4096];
  std::size_t end = std::string::npos;
  // Reads until the blank line that ends the head. Watching the wake end lets the destructor end a
  // client that never finishes its head.
  while ((end = head.find("\r\n\r\n")) == std::string::npos) {
    pollfd fds[2] = {{client, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) <= 0 || fds[1].revents) return (void)close(client);
    ssize_t n = recv(client, buffer, sizeof buffer, 0);
    if (n <= 0) return (void)close(client);
    head.append(buffer, static_cast<std::size_t>(n));
  }
  // rest keeps bytes that arrived with the head, such as a TLS hello sent right after CONNECT, and
  // they go to the origin first. Cutting at end + 2 keeps the last header's CRLF, which the header
  // loop below needs to find.
  std::string rest = head.substr(end + 4);
  head.resize(end + 2);  // each line ends in CRLF
  std::string_view line = std::string_view(head).substr(0, head.find("\r\n"));
  auto first_space = line.find(' ');
  auto second_space = line.find(' ', first_space + 1);
  std::string_view method = line.substr(0, first_space);
  std::string_view target = line.substr(first_space + 1, second_space - first_space - 1);

  int origin = -1;
  if (method == "CONNECT") {
    origin = connect_loopback(loopback_port(target));
    if (origin < 0 || !send_all(client,
                                "HTTP/1.1 200 Connection established\r\n"
                                "Proxy-Agent: marloch-test-proxy\r\n\r\n")) {
      send_all(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
    } else {
      // Counted only after the 200 has gone out.
      ++tunnels_;
      if (!rest.empty()) send_all(origin, rest);
      pipe(client, origin);
    }
  } else if (target.starts_with("http://")) {
    // The origin gets the path alone and closes after its answer, so each connection carries one.
    std::string_view after_scheme = target.substr(7);
    std::string_view authority = after_scheme.substr(0, after_scheme.find('/'));
    std::string path(after_scheme.substr(authority.size()));
    if (path.empty()) path = "/";
    origin = connect_loopback(loopback_port(authority));
    if (origin >= 0) {
      // line.substr(second_space) keeps the protocol part, " HTTP/1.1".
      std::string request =
          std::string(method) + " " + path + std::string(line.substr(second_space)) + "\r\n";
      // Copies each header except Connection and Proxy-Connection, which are matched
      // case-insensitively against the lowercase names.
      for (std::size_t at = head.find("\r\n") + 2; at < head.size();) {
        std::size_t eol = head.find("\r\n", at);
        std::string_view header = std::string_view(head).substr(at, eol - at);
        at = eol + 2;
        auto lower_starts = [header](std::string_view name) {
          if (header.size() < name.size()) return false;
          for (std::size_t i = 0; i < name.size(); ++i) {
            if (std::tolower(static_cast<unsigned char>(header[i])) != name[i]) return false;
          }
          return true;
        };
        if (lower_starts("connection:") || lower_starts("proxy-connection:")) continue;
        request += std::string(header) + "\r\n";
      }
      request += "Connection: close\r\n\r\n";
      ++forwarded_;
      if (send_all(origin, request)) pipe(client, origin);
    } else {
      send_all(client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
    }
  } else {
    // Any other method, or a target not in absolute form, gets 400.
    send_all(client, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
  }
  if (origin >= 0) close(origin);
  close(client);
}

// Either side's end of stream or error returns. The caller closes both sockets.
void ConnectProxy::pipe(int a, int b) const {
  char buffer[16384];
  for (;;) {
    pollfd fds[3] = {{a, POLLIN, 0}, {b, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(fds, 3, -1) < 0) return;
    if (fds[2].revents) return;
    for (int i = 0; i < 2; ++i) {
      if (!fds[i].revents) continue;
      ssize_t n = recv(fds[i].fd, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      if (!send_all(fds[1 - i].fd, std::string_view(buffer, static_cast<std::size_t>(n)))) return;
    }
  }
}

}  // namespace marloch::test
