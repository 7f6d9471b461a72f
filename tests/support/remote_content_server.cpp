// The Windows side of support/content_server.hpp and support/connect_proxy.hpp: every server runs in
// the Linux process of support/server_host.cpp (started by ctest), which this program asks over its
// control port.
#include <curl/curl.h>
// After curl.h, which brings winsock2.h:
#include <windows.h>

#include <fstream>
#include <mutex>
#include <stdexcept>

#include "connect_proxy.hpp"
#include "content_server.hpp"
#include "platform/utf8_path.hpp"
#include "route_json.hpp"
#include "scratch_dir.hpp"
#include "signed_programs.hpp"

namespace marloch::test {
namespace {

using nlohmann::json;

// The port is read once per process from the file the host wrote when it started. A missing or
// unreadable file throws, and because the static's initialiser threw, the next call reads the file
// again.
int control_port() {
  static const int port = [] {
    std::ifstream in(MARLOCH_TEST_SERVERS_PORT_FILE);
    int p = 0;
    if (!(in >> p)) throw std::runtime_error("no test server host (" MARLOCH_TEST_SERVERS_PORT_FILE ")");
    return p;
  }();
  return port;
}

// libcurl's write callback appends each chunk to the string given as CURLOPT_WRITEDATA. It returns
// the whole byte count, since returning less makes curl end the transfer with an error.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

// Sends one request, with bytes attached after its line of JSON, and answers the host's JSON.
json ask(const std::string& path, const json& request, std::string_view attached = {}) {
  // curl_global_init runs once per process, before the first easy handle is made.
  static std::once_flag init;
  std::call_once(init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  CURL* curl = curl_easy_init();
  if (!curl) throw std::runtime_error("curl_easy_init failed");
  const std::string url = "http://127.0.0.1:" + std::to_string(control_port()) + path;
  std::string body = request.dump();
  // The host splits the body at its first newline. dump() without indent writes no raw newline
  // (newlines inside strings come out escaped), so the first '\n' always ends the JSON, and the
  // attached bytes may hold any further newlines.
  if (!attached.empty()) (body += '\n') += attached;
  std::string answer;
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/octet-stream");
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
  // The size is given explicitly so that attached bytes holding a zero byte are sent whole, not
  // cut at the first NUL.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
  // This keeps proxy settings in the environment, such as those a proxy test sets for the code
  // under test, from routing control requests to the host through a proxy.
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  const CURLcode code = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  // The header list and handle are freed before either error below is thrown, so a failed request
  // leaks neither.
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  if (code != CURLE_OK) throw std::runtime_error(path + ": " + curl_easy_strerror(code));
  // A non-200 answer carries the host's text. For a handler that threw, that is the exception
  // message sent with status 500.
  if (status != 200) throw std::runtime_error(path + ": " + answer);
  return json::parse(answer);
}

// The Linux path of a file, for the Linux process that serves it; wine tells it.
std::string linux_path(const std::filesystem::path& path) {
  using Lookup = char* (*)(const wchar_t*);
  // The function exists in kernel32 only under wine, so a null pointer means a real Windows
  // system. The lookup is done once per process.
  static const auto lookup = reinterpret_cast<Lookup>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32"), "wine_get_unix_file_name")));
  if (!lookup) throw std::runtime_error("not under wine: no Linux path for a served folder");
  char* name = lookup(std::filesystem::absolute(path).c_str());
  if (!name) throw std::runtime_error("no Linux path for " + platform::path_text(path));
  std::string linux_name = name;
  // The returned name lives on the process heap, so it is copied into a std::string before being
  // freed.
  HeapFree(GetProcessHeap(), 0, name);
  return linux_name;
}

bool iequals(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

}  // namespace

// Header names match without regard to case, so "etag" finds "ETag". The first match wins, and
// none is answered when no header matches.
std::optional<std::string> FaultServer::Seen::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (iequals(key, name)) return value;
  return std::nullopt;
}

// Only the CA's remote id travels to the host, which builds the TLS files from its own CA of that
// id. tls_ only remembers whether the base URL says https.
FaultServer::FaultServer(std::optional<TlsFiles> tls) : tls_(tls.has_value()) {
  json request = json::object();
  if (tls) request["ca"] = tls->remote_ca;
  const json answer = ask("/fault/new", request);
  id_ = answer.at("id").get<int>();
  port_ = answer.at("port").get<int>();
}

// A destructor must not throw, so a failed stop request is swallowed.
FaultServer::~FaultServer() {
  try {
    ask("/fault/stop", {{"id", id_}});
  } catch (const std::exception&) {
    // The host is gone; so is the server.
  }
}

void FaultServer::serve(const std::string& path, Route route) {
  // The route's body goes as the attached bytes, not inside the JSON, since it may be large and
  // binary.
  ask("/fault/serve", {{"id", id_}, {"path", path}, {"route", route_to_json(route)}}, route.body);
}

std::string FaultServer::base_url() const {
  return std::string(tls_ ? "https" : "http") + "://localhost:" + std::to_string(port_);
}

std::vector<FaultServer::Seen> FaultServer::requests(const std::string& path) const {
  std::vector<Seen> seen;
  for (const json& s : ask("/fault/requests", {{"id", id_}, {"path", path}}))
    seen.push_back(
        {s.at("path").get<std::string>(), s.at("headers").get<HeaderList>(), s.at("remote_port").get<int>()});
  return seen;
}

ConnectProxy::ConnectProxy() {
  const json answer = ask("/proxy/new", json::object());
  id_ = answer.at("id").get<int>();
  port_ = answer.at("port").get<int>();
}

ConnectProxy::~ConnectProxy() {
  try {
    ask("/proxy/stop", {{"id", id_}});
  } catch (const std::exception&) {
  }
}

// Each count is its own request, so tunnels() and forwarded() called one after the other may see
// different moments.
std::size_t ConnectProxy::tunnels() const {
  return ask("/proxy/counts", {{"id", id_}}).at("tunnels").get<std::size_t>();
}

std::size_t ConnectProxy::forwarded() const {
  return ask("/proxy/counts", {{"id", id_}}).at("forwarded").get<std::size_t>();
}

TestCa::TestCa(const std::filesystem::path& dir) : ca_file_(dir / "ca.pem") {
  const json answer = ask("/ca/new", json::object());
  id_ = answer.at("id").get<int>();
  // The CA is written locally so the code under test can be pointed at it, while id_ lets servers
  // in the host use the same CA.
  write_file(ca_file_, answer.at("ca_pem").get<std::string>());
}

TestCa::~TestCa() {
  try {
    ask("/ca/stop", {{"id", id_}});
  } catch (const std::exception&) {
  }
}

SilentPort::SilentPort() {
  const json answer = ask("/silent/new", json::object());
  id_ = answer.at("id").get<int>();
  port_ = answer.at("port").get<int>();
}

SilentPort::~SilentPort() {
  try {
    ask("/silent/stop", {{"id", id_}});
  } catch (const std::exception&) {
  }
}

NginxServer::NginxServer(const std::filesystem::path& root, const TestCa& ca, const std::filesystem::path&,
                         NginxOptions options) {
  // The root is handed over as a Linux path because nginx runs in the Linux host and reads the
  // folder there.
  const json answer = ask("/nginx/new", {{"root", linux_path(root)},
                                         {"ca", ca.server_files().remote_ca},
                                         {"port", options.port},
                                         {"limit_rate", options.limit_rate}});
  id_ = answer.at("id").get<int>();
  port_ = answer.at("port").get<int>();
}

NginxServer::~NginxServer() {
  try {
    ask("/nginx/stop", {{"id", id_}});
  } catch (const std::exception&) {
  }
}

std::string NginxServer::base_url() const {
  return "https://localhost:" + std::to_string(port_);
}

std::vector<NginxRequest> NginxServer::requests() const {
  std::vector<NginxRequest> out;
  for (const json& r : ask("/nginx/requests", {{"id", id_}}))
    out.push_back(
        {r.at("uri").get<std::string>(), r.at("status").get<int>(), r.at("range").get<std::string>()});
  return out;
}

SignedPrograms::SignedPrograms() {
  const json answer = ask("/signed/new", json::object());
  id_ = answer.at("id").get<int>();
  // Fingerprints are taken once, here, because the host computes them with openssl.
  fingerprints_ = answer.at("fingerprints").get<std::map<std::string, std::string>>();
  // Wine shows the Linux file system as drive Z:.
  const std::filesystem::path made = platform::path_from_utf8("Z:" + answer.at("dir").get<std::string>());
  // The files are copied out of the host's folder into dir_, so they stay usable here after
  // /signed/stop removes the host's copy.
  for (const char* name :
       {"ca.pem", "other-ca.pem", "unsigned.exe", "publisher.exe", "foreign.exe", "mailer.exe"})
    std::filesystem::copy_file(made / name, dir_ / name);
}

SignedPrograms::~SignedPrograms() {
  try {
    ask("/signed/stop", {{"id", id_}});
  } catch (const std::exception&) {
  }
}

}  // namespace marloch::test
