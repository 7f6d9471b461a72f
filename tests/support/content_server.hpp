// Content servers for tests, on loopback ports that the test starts and stops itself.
//
//   FaultServer   our own server (cpp-httplib) whose every path can misbehave on purpose: a status
//                 sequence, strong/weak/no ETag, Range and If-Range honoured or ignored, a chosen
//                 Content-Range, a body cut short, a stall between pieces, a late head, gzip, no
//                 Content-Length (chunked or ended by closing), a body without end, a cf-ray
//                 header; plain or HTTPS.
//   TestCa        a certificate authority and a server certificate for 127.0.0.1 and localhost,
//                 made with openssl in a folder of the test; trust it with ClientOptions::ca_file
//                 or marloch-invoke --ca-file.
//   NginxServer   a real nginx serving a folder over HTTPS with a TestCa certificate.
//   SilentPort    a port that never answers a connection attempt.
//
// Example:
//   FaultServer server;
//   server.serve("/MainPatches/patches-manifest.json", {.body = "[]"});
//   server.serve("/f.bin", {.body = data, .statuses = {503, 503, 200}, .etag = Etag::weak});
//   ... client.get(server.url("/f.bin")) ...; server.hits("/f.bin"); server.requests("/f.bin")
// Every server stops (and waits for its threads) in its destructor.
#pragma once
#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace marloch::test {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

enum class Etag { strong, weak, none };

// How a body ends: after its Content-Length, as chunks, or when the server closes the connection.
enum class Length { announced, chunked, none };

// How one path answers. Defaults: 200 with the whole body, a strong ETag, ranges honoured. A new
// field also goes into route_json.hpp, which carries routes to the Windows test programs' servers.
struct Route {
  std::string body{};
  // Request n (from 0) gets statuses[min(n, size - 1)]. A 200 here is the normal answer: a 206 when
  // the request asks for a range that is honoured. Any other status is sent as it is, with the
  // extra headers and a short text body (the whole body for other 2xx codes).
  std::vector<int> statuses = {200};
  Etag etag = Etag::strong;
  std::string etag_value = "v1";               // sent as "v1" (quoted) or W/"v1"
  bool honour_range = true;                    // "bytes=N-" gives 206 from N; false: always the whole body
  bool honour_if_range = true;                 // false: the range is served whatever If-Range names
  std::optional<std::string> content_range{};  // sent on a 206 instead of the true value
  // The connection drops after this many body bytes: an error for a client that was told the
  // length or reads chunks, a normal (short) end with Length::none.
  std::optional<std::size_t> cut_after{};
  std::optional<std::size_t> stall_after{};  // after this many body bytes, nothing for `stall`
  std::chrono::milliseconds stall{0};
  std::chrono::milliseconds head_delay{0};  // the head is sent only after this long
  bool gzip = false;                        // the body is sent gzip-compressed with Content-Encoding
  // The body is sent again and again until the client goes away; with Length::announced under a
  // Content-Length of 1 TiB.
  bool endless = false;
  Length length = Length::announced;
  std::optional<std::string> cf_ray{};
  HeaderList headers{};  // extra response headers, for example Location
};

struct TlsFiles {
  std::filesystem::path cert_file;
  std::filesystem::path key_file;
#ifdef _WIN32
  int remote_ca = 0;  // the TestCa in the Linux process that serves (support/server_host.cpp)
#endif
};

class FaultServer {
 public:
  // Starts at once on 127.0.0.1 and a free port; HTTPS when TLS files are given. In a Windows test
  // program it runs in the Linux process of support/server_host.cpp, and its address names
  // "localhost" (Schannel matches no IP address in a certificate).
  explicit FaultServer(std::optional<TlsFiles> tls = std::nullopt);
  ~FaultServer();
  FaultServer(const FaultServer&) = delete;
  FaultServer& operator=(const FaultServer&) = delete;

  // Adds or replaces a path (its hit count starts again). Unknown paths answer 404.
  void serve(const std::string& path, Route route);

  int port() const { return port_; }
  // "http://127.0.0.1:PORT" or "https://..."; no slash at the end.
  std::string base_url() const;
  std::string url(std::string_view path) const { return base_url() + std::string(path); }

  struct Seen {
    std::string path;
    HeaderList headers;
    int remote_port = 0;  // the client's end of the connection: equal ports mean a reused connection
    std::optional<std::string> header(std::string_view name) const;
  };
  // The requests received for a path, in order.
  std::vector<Seen> requests(const std::string& path) const;
  std::size_t hits(const std::string& path) const { return requests(path).size(); }

 private:
#ifdef _WIN32
  bool tls_ = false;
  int id_ = 0;
  int port_ = 0;
#else
  struct Answer;
  Answer answer(const std::string& path, HeaderList request_headers, int remote_port);
  void sleep_unless_stopping(std::chrono::milliseconds how_long) const;

  bool tls_ = false;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::map<std::string, Route> routes_;
  std::vector<Seen> seen_;
#endif
};

// A CA and a server certificate signed by it, for 127.0.0.1 and localhost, valid for two days.
class TestCa {
 public:
  // Writes ca.pem, server.pem and server.key into `dir` (which must exist).
  explicit TestCa(const std::filesystem::path& dir);
#ifdef _WIN32
  ~TestCa();
  TestCa(const TestCa&) = delete;
  TestCa& operator=(const TestCa&) = delete;
  TlsFiles server_files() const {
    return {{}, {}, id_};
  }
#else
  TlsFiles server_files() const {
    return {cert_file_, key_file_};
  }
#endif

  const std::filesystem::path& ca_file() const {
    return ca_file_;
  }

 private:
  std::filesystem::path ca_file_, cert_file_, key_file_;
#ifdef _WIN32
  int id_ = 0;
#endif
};

// A loopback port whose accept queue is full: a connection attempt gets no answer at all. In a
// Windows test program it lies in the Linux process of support/server_host.cpp.
class SilentPort {
 public:
  SilentPort();
  ~SilentPort();
  SilentPort(const SilentPort&) = delete;
  SilentPort& operator=(const SilentPort&) = delete;

  int port() const { return port_; }

 private:
#ifdef _WIN32
  int id_ = 0;
#else
  int listener_ = -1;
  std::vector<int> fillers_;
#endif
  int port_ = 0;
};

struct NginxOptions {
  int port = 0;              // 0: a free port; a given one lets a test bring a stopped server back
  std::string limit_rate{};  // nginx's limit_rate per response (such as "1m"), so a download lasts
};

// One request as nginx logged it.
struct NginxRequest {
  std::string uri;
  int status = 0;
  std::string range;  // the Range header, "-" when there was none
};

// nginx serving `root` over HTTPS (and HTTP/2) on 127.0.0.1, with byte ranges and ETags as nginx
// gives them. Its configuration, logs and temporary files go into `work_dir`. In a Windows test
// program it runs in the Linux process of support/server_host.cpp, serving `root` through the Linux
// path that wine gives it, with its own work folder there; its address names "localhost".
class NginxServer {
 public:
  NginxServer(const std::filesystem::path& root, const TestCa& ca, const std::filesystem::path& work_dir,
              NginxOptions options = {});
  ~NginxServer();
  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;

  int port() const { return port_; }
  std::string base_url() const;  // "https://127.0.0.1:PORT", no slash at the end
  // Every request answered so far, in order (nginx writes its log line when the answer is sent).
  std::vector<NginxRequest> requests() const;

 private:
#ifdef _WIN32
  int id_ = 0;
#else
  std::filesystem::path access_log_;
  int pid_ = -1;
#endif
  int port_ = 0;
};

}  // namespace marloch::test
