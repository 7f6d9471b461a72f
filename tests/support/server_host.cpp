// marloch-test-servers: the content servers of support/content_server.hpp for the Windows test
// programs, which run under wine and reach them on loopback. A test program asks for servers over a
// small JSON protocol on a control port (support/remote_content_server.cpp is its side).
//   marloch-test-servers start PORT-FILE   starts in the background; the control port goes to the file
//   marloch-test-servers stop PORT-FILE    stops the one started with that file
// Left alone, it ends itself after half an hour without a control request.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "connect_proxy.hpp"
#include "content_server.hpp"
#include "route_json.hpp"
#include "scratch_dir.hpp"
#include "signed_programs.hpp"

namespace marloch::test {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

struct Ca {
  ScratchDir dir;
  TestCa ca{dir.path()};
};

struct Nginx {
  ScratchDir work;
  std::unique_ptr<NginxServer> server;
};

class Host {
 public:
  explicit Host(httplib::Server& control) : control_(control) {
    post("/fault/new", [this](const json& in) {
      std::optional<TlsFiles> tls;
      if (in.contains("ca")) tls = cas_.at(in["ca"].get<int>())->ca.server_files();
      auto server = std::make_unique<FaultServer>(tls);
      const int port = server->port();
      const int id = next_++;
      faults_[id] = std::move(server);
      return json{{"id", id}, {"port", port}};
    });
    post("/fault/serve", [this](const json& in, std::string attached) {
      faults_.at(in["id"].get<int>())
          ->serve(in["path"].get<std::string>(), route_from_json(in["route"], std::move(attached)));
      return json::object();
    });
    post("/fault/requests", [this](const json& in) {
      json out = json::array();
      for (const auto& seen : faults_.at(in["id"].get<int>())->requests(in["path"].get<std::string>()))
        out.push_back({{"path", seen.path}, {"headers", seen.headers}, {"remote_port", seen.remote_port}});
      return out;
    });
    post("/fault/stop", [this](const json& in) {
      faults_.erase(in["id"].get<int>());
      return json::object();
    });
    post("/proxy/new", [this](const json&) {
      auto proxy = std::make_unique<ConnectProxy>();
      json out = {{"id", next_}, {"port", proxy->port()}};
      proxies_[next_++] = std::move(proxy);
      return out;
    });
    post("/proxy/counts", [this](const json& in) {
      const ConnectProxy& proxy = *proxies_.at(in["id"].get<int>());
      return json{{"tunnels", proxy.tunnels()}, {"forwarded", proxy.forwarded()}};
    });
    post("/proxy/stop", [this](const json& in) {
      proxies_.erase(in["id"].get<int>());
      return json::object();
    });
    post("/ca/new", [this](const json&) {
      auto ca = std::make_unique<Ca>();
      json out = {{"id", next_}, {"ca_pem", read_file(ca->ca.ca_file())}};
      cas_[next_++] = std::move(ca);
      return out;
    });
    post("/ca/stop", [this](const json& in) {
      cas_.erase(in["id"].get<int>());
      return json::object();
    });
    post("/nginx/new", [this](const json& in) {
      auto nginx = std::make_unique<Nginx>();
      nginx->server = std::make_unique<NginxServer>(
          in["root"].get<std::string>(), cas_.at(in["ca"].get<int>())->ca, nginx->work.path(),
          NginxOptions{in["port"].get<int>(), in["limit_rate"].get<std::string>()});
      json out = {{"id", next_}, {"port", nginx->server->port()}};
      nginxes_[next_++] = std::move(nginx);
      return out;
    });
    post("/nginx/requests", [this](const json& in) {
      json out = json::array();
      for (const auto& r : nginxes_.at(in["id"].get<int>())->server->requests())
        out.push_back({{"uri", r.uri}, {"status", r.status}, {"range", r.range}});
      return out;
    });
    post("/nginx/stop", [this](const json& in) {
      nginxes_.erase(in["id"].get<int>());
      return json::object();
    });
    post("/silent/new", [this](const json&) {
      auto silent = std::make_unique<SilentPort>();
      json out = {{"id", next_}, {"port", silent->port()}};
      silents_[next_++] = std::move(silent);
      return out;
    });
    post("/silent/stop", [this](const json& in) {
      silents_.erase(in["id"].get<int>());
      return json::object();
    });
    post("/signed/new", [this](const json&) {
      auto made = std::make_unique<SignedPrograms>();
      json fingerprints = json::object();
      for (const char* name : {"publisher", "foreign", "mailer"})
        fingerprints[name] = made->fingerprint(name);
      json out = {{"id", next_}, {"dir", made->ca().parent_path().string()}, {"fingerprints", fingerprints}};
      signed_[next_++] = std::move(made);
      return out;
    });
    post("/signed/stop", [this](const json& in) {
      signed_.erase(in["id"].get<int>());
      return json::object();
    });
    post("/quit", [this](const json&) {
      control_.stop();
      return json::object();
    });
  }

  Clock::time_point last_request() {
    std::lock_guard lock(mutex_);
    return last_;
  }

 private:
  // A request is one line of JSON, then the bytes attached to it (a route's body), if any. The
  // handler takes the JSON, or the JSON and the attached bytes.
  template <typename F>
  void post(const char* path, F handler) {
    control_.Post(path, [this, handler](const httplib::Request& request, httplib::Response& response) {
      std::lock_guard lock(mutex_);
      last_ = Clock::now();
      try {
        const std::size_t end = std::min(request.body.find('\n'), request.body.size());
        const json in = json::parse(request.body.substr(0, end));
        json out;
        if constexpr (std::is_invocable_v<F, const json&, std::string>) {
          out = handler(in, request.body.substr(std::min(end + 1, request.body.size())));
        } else {
          out = handler(in);
        }
        response.set_content(out.dump(), "application/json");
      } catch (const std::exception& e) {
        response.status = 500;
        response.set_content(e.what(), "text/plain");
      }
    });
  }

  httplib::Server& control_;
  std::mutex mutex_;
  Clock::time_point last_ = Clock::now();
  int next_ = 1;
  std::map<int, std::unique_ptr<FaultServer>> faults_;
  std::map<int, std::unique_ptr<Ca>> cas_;
  std::map<int, std::unique_ptr<ConnectProxy>> proxies_;
  std::map<int, std::unique_ptr<Nginx>> nginxes_;
  std::map<int, std::unique_ptr<SilentPort>> silents_;
  std::map<int, std::unique_ptr<SignedPrograms>> signed_;
};

int serve(const std::string& port_file, int ready_fd) {
  httplib::Server control;
  Host host(control);
  const int port = control.bind_to_any_port("127.0.0.1");
  if (port <= 0) return 1;
  {
    std::ofstream out(port_file + ".part");
    out << port << "\n";
  }
  std::rename((port_file + ".part").c_str(), port_file.c_str());
  if (ready_fd >= 0) {
    (void)!write(ready_fd, "1", 1);
    close(ready_fd);
  }
  std::atomic<bool> done{false};
  std::thread watchdog([&] {
    while (!done) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      if (Clock::now() - host.last_request() > std::chrono::minutes(30)) control.stop();
    }
  });
  control.listen_after_bind();
  done = true;
  watchdog.join();
  // A host told to stop finds its file gone already, and the next run's host may have written its
  // own by now: only a host that ends by itself still finds its own port there.
  int named = 0;
  if (std::ifstream in(port_file); in >> named && named == port) std::remove(port_file.c_str());
  return 0;
}

}  // namespace
}  // namespace marloch::test

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: marloch-test-servers start|stop PORT-FILE\n");
    return 2;
  }
  const std::string command = argv[1], port_file = argv[2];
  if (command == "stop") {
    std::ifstream in(port_file);
    int port = 0;
    if (!(in >> port)) return 0;  // none running
    // Gone before the host ends, so that a run that starts at once never sees this host's file.
    std::remove(port_file.c_str());
    httplib::Client client("127.0.0.1", port);
    (void)client.Post("/quit", "{}", "application/json");
    return 0;
  }
  if (command != "start") return 2;
  // In the background, with no hold on the caller's streams (ctest waits for them to close); the
  // caller returns once the port is written.
  int ready[2];
  if (pipe(ready) != 0) return 1;
  const pid_t child = fork();
  if (child < 0) return 1;
  if (child > 0) {
    close(ready[1]);
    char c;
    return read(ready[0], &c, 1) == 1 ? 0 : 1;
  }
  close(ready[0]);
  setsid();
  const int null = open("/dev/null", O_RDWR);
  for (int fd = 0; fd < 3; ++fd) dup2(null, fd);
  if (null > 2) close(null);
  return marloch::test::serve(port_file, ready[1]);
}
