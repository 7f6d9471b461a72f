/*
 * Loopback servers for tests. FaultServer answers GET through cpp-httplib from routes set by
 * serve. Each request's status, tags, range answer and faults (delays, stalls, cuts, endless
 * bodies) are worked out under mutex_ in answer and recorded for requests(), then sent outside the
 * lock so a delay holds up no other request. TestCa writes a CA and a server certificate with
 * openssl, SilentPort offers a port whose connects hang, and NginxServer runs nginx with TLS and
 * HTTP/2 over a directory and reads its access log back.
 */
#include "content_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include <httplib.h>

namespace marloch::test {
namespace {

// ranges::equal also compares lengths, so "Range" never matches "Ranges".
bool iequals(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

// Only the first matching header counts.
std::optional<std::string> find_header(const HeaderList& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (iequals(key, name)) return value;
  }
  return std::nullopt;
}

// Window bits of 15 + 16 make zlib write a gzip wrapper rather than a bare zlib stream.
// deflateBound sizes out for the worst case, so one Z_FINISH call holds everything, and total_out
// trims the rest.
std::string gzip(const std::string& data) {
  z_stream zs{};
  if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  std::string out(deflateBound(&zs, data.size()), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

// The first offset of "bytes=N-" or "bytes=N-M"; nothing for any other form.
std::optional<std::size_t> range_start(const std::optional<std::string>& range) {
  // "bytes=100-" and "bytes=100-199" both give 100, and the end offset is never read. A suffix
  // form "bytes=-500", a list "bytes=1-2,5-6" and "bytes=a-" give nothing.
  if (!range || !range->starts_with("bytes=")) return std::nullopt;
  std::string_view rest = std::string_view(*range).substr(6);
  auto dash = rest.find('-');
  if (dash == 0 || dash == std::string_view::npos || rest.find(',') != std::string_view::npos)
    return std::nullopt;
  std::size_t start = 0;
  for (char c : rest.substr(0, dash)) {
    if (c < '0' || c > '9') return std::nullopt;
    start = start * 10 + static_cast<std::size_t>(c - '0');
  }
  return start;
}

sockaddr_in loopback(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  return addr;
}

// Binds the socket to a free loopback port and answers the port.
int bind_free_port(int fd) {
  // Port 0 lets bind choose. On failure the socket is closed before the throw, so the caller has
  // nothing to clean up.
  sockaddr_in addr = loopback(0);
  socklen_t size = sizeof addr;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size) != 0) {
    close(fd);
    throw std::runtime_error("no free loopback port");
  }
  return ntohs(addr.sin_port);
}

// The port is free only when checked. Once this socket closes another process may take it, which
// is why NginxServer tries again on an early exit.
int free_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  const int port = bind_free_port(fd);
  close(fd);
  return port;
}

// True once something listens on the port.
bool accepts_connections(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr = loopback(port);
  bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// Case-insensitive, first match.
std::optional<std::string> FaultServer::Seen::header(std::string_view name) const {
  return find_header(headers, name);
}

// Everything one request gets, worked out under the lock and sent after it.
struct FaultServer::Answer {
  // The defaults are what an unknown path gets: 404 and no faults.
  int status = 404;
  HeaderList headers;
  std::string body;
  Route faults;
};

FaultServer::FaultServer(std::optional<TlsFiles> tls) : tls_(tls.has_value()) {
  if (tls) {
    server_ = std::make_unique<httplib::SSLServer>(tls->cert_file.c_str(), tls->key_file.c_str());
  } else {
    server_ = std::make_unique<httplib::Server>();
  }
  if (!server_->is_valid()) throw std::runtime_error("test server cannot start (TLS files?)");
  // With a one-second keep-alive timeout, stopping never waits long for an idle connection.
  server_->set_keep_alive_timeout(1);  // so that stopping never waits long for an idle connection
  server_->Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
    // We answer ranges ourselves; without this the library would slice every body again.
    const_cast<httplib::Request&>(req).ranges.clear();
    // Copies the library's header map into the list that answer records.
    HeaderList request_headers(req.headers.begin(), req.headers.end());
    Answer a = answer(req.path, std::move(request_headers), req.remote_port);
    // head_delay runs before any status or header is set, so the client waits for the whole head.
    sleep_unless_stopping(a.faults.head_delay);
    res.status = a.status;
    for (const auto& [name, value] : a.headers) res.set_header(name, value);
    const Route& f = a.faults;
    if (f.endless) {
      // Pieces of at least 16 KiB however short the body, so that a bound is soon reached.
      auto block = std::make_shared<std::string>();
      // An empty body would never fill the block. A 10-byte body is repeated 1639 times, giving
      // 16390 bytes.
      if (a.body.empty()) a.body = "x";
      while (block->size() < 16384) *block += a.body;
      auto again = [this, block, f](std::size_t offset, httplib::DataSink& sink) {
        // Every piece starting at or past stall_after waits the stall again, so the stream crawls
        // from that point. Returning false on stop ends it.
        if (f.stall_after && offset >= *f.stall_after) sleep_unless_stopping(f.stall);
        if (stopping_) return false;
        return sink.write(block->data(), block->size());
      };
      if (f.length == Length::announced) {
        // Announces 2^40 bytes, which the stream never reaches.
        res.set_content_provider(std::size_t{1} << 40, "application/octet-stream",
                                 [again](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                   return again(offset, sink);
                                 });
      } else if (f.length == Length::chunked) {
        res.set_chunked_content_provider("application/octet-stream", again);
      } else {
        res.set_content_provider("application/octet-stream", again);
      }
      return;
    }
    // Only an announced length with no cut and no stall is sent in one go.
    bool plain = f.length == Length::announced && !f.cut_after && !f.stall_after;
    if (plain) {
      res.set_content(a.body, "application/octet-stream");
      return;
    }
    auto body = std::make_shared<std::string>(std::move(a.body));
    // One piece up to the next fault point (stall or cut) or 16 KiB.
    auto write_from = [this, body, f](std::size_t offset, httplib::DataSink& sink) {
      if (f.stall_after && offset == *f.stall_after) sleep_unless_stopping(f.stall);
      if (f.cut_after && offset >= *f.cut_after) return false;
      std::size_t end = std::min(body->size(), offset + 16384);
      if (f.stall_after && offset < *f.stall_after) end = std::min(end, *f.stall_after);
      if (f.cut_after) end = std::min(end, *f.cut_after);
      return sink.write(body->data() + offset, end - offset);
    };
    if (f.length == Length::announced) {
      // The full size is announced even when cut_after ends the body sooner, so the client sees
      // fewer bytes than announced.
      res.set_content_provider(body->size(), "application/octet-stream",
                               [write_from](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 return write_from(offset, sink);
                               });
      return;
    }
    // Without a length the provider must call done itself once the offset reaches the body's end.
    auto without_length = [write_from, body](std::size_t offset, httplib::DataSink& sink) {
      if (offset < body->size()) return write_from(offset, sink);
      sink.done();
      return true;
    };
    if (f.length == Length::chunked) {
      res.set_chunked_content_provider("application/octet-stream", without_length);
    } else {
      res.set_content_provider("application/octet-stream", without_length);
    }
  });
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("test server cannot bind a loopback port");
  // The listen loop runs on its own thread; the destructor joins it.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // httplib's stop() does nothing until the listen loop runs, so a server stopped right after it
  // was made would never end: return only once it listens.
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FaultServer::~FaultServer() {
  // stopping_ is set first so that sleeping handlers and endless providers return, letting stop
  // and join finish.
  stopping_ = true;
  server_->stop();
  thread_.join();
}

// Replacing a route also forgets the path's recorded requests, so the status sequence starts again
// from its first entry.
void FaultServer::serve(const std::string& path, Route route) {
  std::lock_guard lock(mutex_);
  routes_[path] = std::move(route);
  std::erase_if(seen_, [&path](const Seen& s) { return s.path == path; });
}

std::string FaultServer::base_url() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

std::vector<FaultServer::Seen> FaultServer::requests(const std::string& path) const {
  std::lock_guard lock(mutex_);
  std::vector<Seen> out;
  std::ranges::copy_if(seen_, std::back_inserter(out), [&path](const Seen& s) { return s.path == path; });
  return out;
}

// Checks stopping_ every 10 ms, so the destructor waits at most about that long for a sleeper. A
// zero duration returns at once.
void FaultServer::sleep_unless_stopping(std::chrono::milliseconds how_long) const {
  auto until = std::chrono::steady_clock::now() + how_long;
  while (!stopping_ && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

FaultServer::Answer FaultServer::answer(const std::string& path, HeaderList request_headers,
                                        int remote_port) {
  std::lock_guard lock(mutex_);
  // n counts earlier requests for this path, not this one, so the first request gets statuses[0].
  // Statuses {503, 200} give 503, then 200 for every later request.
  std::size_t n = static_cast<std::size_t>(std::ranges::count(seen_, path, &Seen::path));
  seen_.push_back(Seen{path, request_headers, remote_port});
  Answer a;
  auto it = routes_.find(path);
  if (it == routes_.end()) {
    a.body = "no such test path";
    return a;
  }
  const Route& r = it->second;
  a.faults = r;
  a.status = r.statuses.empty() ? 200 : r.statuses[std::min(n, r.statuses.size() - 1)];
  a.headers = r.headers;
  if (r.cf_ray) a.headers.emplace_back("cf-ray", *r.cf_ray);
  std::string etag;
  // Strong tags are quoted and weak tags get a W/ prefix. With no tag, etag stays empty.
  if (r.etag == Etag::strong) etag = "\"" + r.etag_value + "\"";
  if (r.etag == Etag::weak) etag = "W/\"" + r.etag_value + "\"";
  if (!etag.empty()) a.headers.emplace_back("ETag", etag);

  // Clearing faults makes the handler take its plain path with an empty body.
  if (a.status == 204 || a.status == 304) {  // these never carry a body
    a.faults = Route{};
    return a;
  }
  if (a.status < 200 || a.status > 299) {
    a.body = "test status " + std::to_string(a.status);
    a.faults = Route{};  // error answers are sent plainly
    return a;
  }
  // Compression comes before slicing, so range offsets and Content-Range count compressed bytes.
  std::string full = r.gzip ? gzip(r.body) : r.body;
  if (r.gzip) a.headers.emplace_back("Content-Encoding", "gzip");
  // Other 2xx statuses get the whole body with no range handling and no Accept-Ranges.
  if (a.status != 200) {
    a.body = std::move(full);
    return a;
  }
  if (r.honour_range) a.headers.emplace_back("Accept-Ranges", "bytes");
  auto asked = r.honour_range ? range_start(find_header(request_headers, "Range")) : std::nullopt;
  auto if_range = find_header(request_headers, "If-Range");
  // Any If-Range that is not the exact tag string counts as changed, and then the whole body is
  // sent. Without honour_if_range the header is ignored.
  bool changed = r.honour_if_range && if_range && *if_range != etag;
  if (!asked || changed) {  // no range, or the tag changed: the whole body
    a.body = std::move(full);
    return a;
  }
  const std::size_t start = *asked;
  if (start >= full.size()) {
    a.status = 416;
    a.headers.emplace_back("Content-Range", "bytes */" + std::to_string(full.size()));
    a.faults = Route{};
    return a;
  }
  // Start 40 of 100 bytes gives "bytes 40-99/100" and the last 60 bytes. A scripted content_range
  // replaces only the header, never the body.
  a.status = 206;
  std::string true_range = "bytes " + std::to_string(start) + "-" + std::to_string(full.size() - 1) + "/" +
                           std::to_string(full.size());
  a.headers.emplace_back("Content-Range", r.content_range.value_or(true_range));
  a.body = full.substr(start);
  return a;
}

TestCa::TestCa(const std::filesystem::path& dir)
    : ca_file_(dir / "ca.pem"), cert_file_(dir / "server.pem"), key_file_(dir / "server.key") {
  std::string d = dir.string();
  std::ofstream(dir / "server.ext") << "basicConstraints=CA:FALSE\n"
                                       "subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                                       "extendedKeyUsage=serverAuth\n";
  const std::string quiet = " >/dev/null 2>&1";
  // RSA keys: wine rejects an ECDSA signature whose r or s is shorter than 32 bytes (one signature in
  // 128), which failed the Windows programs' TLS tests by chance.
  run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj '/CN=Marloch Test CA'"
      " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign"
      " -keyout '" +
      d + "/ca.key' -out '" + d + "/ca.pem'" + quiet);
  run("openssl req -newkey rsa:2048 -nodes -subj '/CN=127.0.0.1'"
      " -keyout '" +
      d + "/server.key' -out '" + d + "/server.csr'" + quiet);
  run("openssl x509 -req -days 2 -in '" + d + "/server.csr' -CA '" + d + "/ca.pem' -CAkey '" + d +
      "/ca.key' -CAcreateserial -extfile '" + d + "/server.ext' -out '" + d + "/server.pem'" + quiet);
  // nginx workers may run as another user; they need nothing but what the master already read.
}

// Uses a backlog of 0 and never accepts. Non-blocking connects fill the queue until one fails to
// finish within 300 ms, and at most 16 are tried. The fillers stay open, since closing them would
// free the queue again.
SilentPort::SilentPort() : listener_(socket(AF_INET, SOCK_STREAM, 0)) {
  port_ = bind_free_port(listener_);
  listen(listener_, 0);
  for (int i = 0; i < 16; ++i) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in addr = loopback(port_);
    connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    fillers_.push_back(fd);
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, 300) == 0) return;  // this one hangs: the queue is full
  }
}

// Closing the fillers and then the listener releases the queue and the port.
SilentPort::~SilentPort() {
  for (int fd : fillers_) close(fd);
  close(listener_);
}

NginxServer::NginxServer(const std::filesystem::path& root, const TestCa& ca,
                         const std::filesystem::path& work_dir, NginxOptions options)
    : access_log_(work_dir / "access.log") {
  std::filesystem::create_directories(work_dir / "temp");
  auto conf = work_dir / "nginx.conf";
  auto error_log = work_dir / "error.log";
  // Removing the old access log means requests() sees only this server's requests.
  std::filesystem::remove(access_log_);
  for (int attempt = 0; attempt < 3 && pid_ < 0; ++attempt) {
    // A fixed port from options is reused on every attempt; only a free port changes.
    port_ = options.port ? options.port : free_port();
    std::string w = work_dir.string();
    TlsFiles tls = ca.server_files();
    // With daemon off, the forked pid stays the nginx master. All temporary paths lie inside
    // work_dir. The log format writes the three space-separated fields that requests() reads.
    std::ofstream(conf) << "daemon off;\n"
                           "worker_processes 1;\n"
                           "pid "
                        << w
                        << "/nginx.pid;\n"
                           "error_log "
                        << error_log.string()
                        << " warn;\n"
                           "events { worker_connections 64; }\n"
                           "http {\n"
                           "  log_format requests '$request_uri $status $http_range';\n"
                           "  access_log "
                        << access_log_.string()
                        << " requests;\n"
                           "  client_body_temp_path "
                        << w
                        << "/temp/body;\n"
                           "  proxy_temp_path "
                        << w
                        << "/temp/proxy;\n"
                           "  fastcgi_temp_path "
                        << w
                        << "/temp/fastcgi;\n"
                           "  uwsgi_temp_path "
                        << w
                        << "/temp/uwsgi;\n"
                           "  scgi_temp_path "
                        << w
                        << "/temp/scgi;\n"
                           "  types { application/json json; }\n"
                           "  default_type application/octet-stream;\n"
                           "  server {\n"
                           "    listen 127.0.0.1:"
                        << port_
                        << " ssl http2;\n"
                           "    ssl_certificate "
                        << tls.cert_file.string()
                        << ";\n"
                           "    ssl_certificate_key "
                        << tls.key_file.string()
                        << ";\n"
                           "    root "
                        << root.string() << ";\n"
                        << (options.limit_rate.empty() ? "" : "    limit_rate " + options.limit_rate + ";\n")
                        << "    location / { }\n"
                           "  }\n"
                           "}\n";
    // execlp returns only on failure, so the next program is tried, and 127 reports that neither
    // ran.
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
      // Debian puts nginx in /usr/sbin, which not every PATH holds.
      for (const char* program : {"nginx", "/usr/sbin/nginx"}) {
        execlp(program, "nginx", "-q", "-p", w.c_str(), "-e", error_log.c_str(), "-c", conf.c_str(),
               static_cast<char*>(nullptr));
      }
      _exit(127);
    }
    // Ready when it accepts connections; an early exit (port taken meanwhile) tries another port.
    bool exited = false;
    // Polls up to 200 times at 50 ms, about ten seconds.
    for (int i = 0; i < 200 && !exited && pid_ < 0; ++i) {
      if (waitpid(pid, nullptr, WNOHANG) == pid) {
        exited = true;
      } else if (accepts_connections(port_)) {
        pid_ = pid;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
    // A process that neither exited nor accepted in time is killed and reaped before the next
    // attempt.
    if (pid_ < 0 && !exited) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  // The error log's text is put into the exception.
  if (pid_ < 0) throw std::runtime_error("nginx did not start: " + slurp(error_log));
}

NginxServer::~NginxServer() {
  // SIGTERM lets nginx shut down, and waitpid reaps it.
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

std::string NginxServer::base_url() const {
  return "https://127.0.0.1:" + std::to_string(port_);
}

std::vector<NginxRequest> NginxServer::requests() const {
  std::vector<NginxRequest> out;
  std::ifstream in(access_log_);
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    NginxRequest r;
    // nginx logs an empty $http_range as "-", so each line has three fields. A line that does not
    // parse is skipped.
    if (fields >> r.uri >> r.status >> r.range) out.push_back(std::move(r));
  }
  return out;
}

}  // namespace marloch::test
