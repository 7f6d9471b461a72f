// An HTTP proxy on a loopback port, as a player's network may put one in the way: CONNECT opens a
// tunnel ("HTTP/1.1 200 Connection established" with a header of its own, then bytes piped both
// ways); a plain GET in absolute form is passed on to its origin, one request per connection.
//
//   ConnectProxy proxy;
//   setenv("https_proxy", proxy.url().c_str(), 1);
//   ... requests ...; proxy.tunnels()
// It stops (and waits for its threads) in its destructor. In a Windows test program it runs in the
// Linux process of support/server_host.cpp, as the content servers do.
#pragma once
#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace marloch::test {

class ConnectProxy {
 public:
  ConnectProxy();
  ~ConnectProxy();
  ConnectProxy(const ConnectProxy&) = delete;
  ConnectProxy& operator=(const ConnectProxy&) = delete;

  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::size_t tunnels() const;    // CONNECT requests answered
  std::size_t forwarded() const;  // plain requests passed on

 private:
#ifdef _WIN32
  int id_ = 0;
  int port_ = 0;
#else
  void accept_loop();
  void serve(int client);
  // Copies bytes both ways until one side closes or the proxy stops.
  void pipe(int a, int b) const;

  int listener_ = -1;
  int wake_[2] = {-1, -1};  // written once on stop; every poll watches its read end
  int port_ = 0;
  std::atomic<std::size_t> tunnels_{0};
  std::atomic<std::size_t> forwarded_{0};
  std::thread acceptor_;
  std::mutex mutex_;
  std::vector<std::thread> connections_;
#endif
};

}  // namespace marloch::test
