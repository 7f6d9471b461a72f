#include "download/network_error.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../support/content_server.hpp"
#include "../support/scratch_dir.hpp"

namespace marloch::download {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::StartsWith;

sockaddr_in loopback(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  return addr;
}

int bound_port(int fd) {
  sockaddr_in addr = loopback(0);
  socklen_t size = sizeof addr;
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &size);
  return ntohs(addr.sin_port);
}

// A port nobody listens on: bound once and let go.
int closed_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  int port = bound_port(fd);
  close(fd);
  return port;
}

// A listener whose accept queue is full: further connection attempts get no answer at all.
class SilentPort {
 public:
  SilentPort() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    port_ = bound_port(listener_);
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
  ~SilentPort() {
    for (int fd : fillers_) close(fd);
    close(listener_);
  }
  int port() const { return port_; }

 private:
  int listener_ = -1;
  int port_ = 0;
  std::vector<int> fillers_;
};

net::Error failure_of(const std::string& url, net::ClientOptions options = {}) {
  auto client = net::Client::build(options);
  EXPECT_TRUE(client);
  auto response = client->get(url);
  EXPECT_FALSE(response) << url << " answered " << response->status();
  return response ? net::Error{} : response.error();
}

TEST(NetworkError, ClassesRealFailures) {
  test::ScratchDir dir;
  test::TestCa ca(dir.path());
  test::FaultServer https(ca.server_files());
  https.serve("/x", {.body = "secret"});
  SilentPort silent;

  struct Case {
    std::string what;
    net::Error error;
    std::string_view expected_class;
  };
  const std::string refused_url = "http://127.0.0.1:" + std::to_string(closed_port()) + "/x";
  std::vector<Case> cases;
  cases.push_back({"refused port", failure_of(refused_url), "NETWORK"});
  cases.push_back(
      {"unanswered connect",
       failure_of("http://127.0.0.1:" + std::to_string(silent.port()) + "/x", {.connect_timeout = 500ms}),
       "TIMEOUT"});
  cases.push_back({"untrusted certificate", failure_of(https.url("/x")), "TLS"});
  // A label over 63 characters fails in the local resolver, before any query leaves the machine.
  cases.push_back(
      {"name that does not resolve", failure_of("http://" + std::string(70, 'n') + ".invalid/x"), "DNS"});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string text = network_error("Connect download", c.error);
    EXPECT_THAT(text,
                StartsWith("[" + std::string(c.expected_class) + "] Connect download: error sending request"))
        << text;
    EXPECT_EQ(text, "[" + std::string(c.expected_class) + "] Connect download: " + c.error.chain_text());
  }
  // A refusal names the address and goes down to the system's error.
  const net::Error& refused = cases[0].error;
  EXPECT_THAT(refused.chain_text(), StartsWith("error sending request for url (" + refused_url + "); "));
  EXPECT_GE(refused.causes.size(), 2u);
  EXPECT_THAT(refused.chain_text(), HasSubstr("(os error 111)"));

  // The same server is fine once its CA is trusted.
  auto trusted = net::Client::build({.ca_file = ca.ca_file()});
  ASSERT_TRUE(trusted);
  auto ok = trusted->get(https.url("/x"));
  ASSERT_TRUE(ok) << ok.error().chain_text();
  EXPECT_EQ(ok->read_all(1 << 20), "secret");
}

TEST(NetworkError, ClassesByTheFirstRuleThatHolds) {
  using Kind = net::Error::Kind;
  struct Case {
    net::Error error;
    std::string_view expected;
  };
  const Case cases[] = {
      {{Kind::request, "https://cdn.test/a", {"ssl handshake", "operation timed out"}, true},
       "[TIMEOUT] Step: "},
      {{Kind::request, "https://cdn.test/a", {"certificate verify failed", "dns error"}, false},
       "[TLS] Step: "},
      {{Kind::request, "https://cdn.test/a", {"SChannel said no"}, false}, "[TLS] Step: "},
      {{Kind::request, "https://cdn.test/a", {"SEC_E_ILLEGAL_MESSAGE (0x80090326)"}, false}, "[TLS] Step: "},
      {{Kind::request, "https://mtls.test/a", {"connection reset"}, false},
       "[TLS] Step: "},  // "tls" in a word
      {{Kind::request, "https://cdn.test/a", {"NO SUCH HOST IS KNOWN"}, false}, "[DNS] Step: "},
      {{Kind::request, "https://cdn.test/a", {"failed to resolve"}, false}, "[DNS] Step: "},
      {{Kind::body, "https://cdn.test/a", {"connection reset by peer"}, false}, "[NETWORK] Step: "},
      {{Kind::builder, "", {"no pool"}, false}, "[NETWORK] Step: "},
  };
  for (const Case& c : cases) {
    std::string text = network_error("Step", c.error);
    EXPECT_EQ(text, std::string(c.expected) + c.error.chain_text());
  }
  EXPECT_EQ(network_error("Receive download", cases[7].error),
            "[NETWORK] Receive download: request or response body error for url (https://cdn.test/a); "
            "connection reset by peer");
  EXPECT_EQ(net::Error::decode("expected a sequence").chain_text(),
            "error decoding response body; expected a sequence");
}

TEST(CheckHttpStatus, PassesSuccessAndWordsEverythingElse) {
  test::FaultServer server;
  net::Client client = *net::Client::build({});
  for (int status : {200, 204, 299}) {
    SCOPED_TRACE(status);
    server.serve("/s", {.body = "ok", .statuses = {status}});
    auto checked = check_http_status(*client.get(server.url("/s")), "Fetch patch list");
    ASSERT_TRUE(checked) << checked.error();
    EXPECT_EQ(checked->status(), status);
  }
  struct Case {
    int status;
    std::optional<std::string> cf_ray;
    std::string_view server_response;
    std::string_view request_id;
  };
  const Case cases[] = {
      {304, std::nullopt, "304 Not Modified", "not provided"},
      {404, "8f1e2d-AMS", "404 Not Found", "8f1e2d-AMS"},
      {503, "a\tb", "503 Service Unavailable", "a\tb"},
      {599, "", "599 <unknown status code>", ""},
      {404, "caf\xc3\xa9", "404 Not Found", "not provided"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    server.serve("/s", {.statuses = {c.status}, .cf_ray = c.cf_ray});
    auto checked = check_http_status(*client.get(server.url("/s")), "Fetch patch list");
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error(), "[HTTP_" + std::to_string(c.status) + "] Fetch patch list\nURL: " +
                                   server.url("/s") + "\nServer response: " + std::string(c.server_response) +
                                   "\nRequest ID: " + std::string(c.request_id));
  }
  // The URL is the address that answered, after redirects.
  server.serve("/moved", {.statuses = {301}, .headers = {{"Location", "/gone"}}});
  server.serve("/gone", {.statuses = {404}});
  auto gone = check_http_status(*client.get(server.url("/moved")), "Download file");
  ASSERT_FALSE(gone);
  EXPECT_THAT(gone.error(), StartsWith("[HTTP_404] Download file\nURL: " + server.url("/gone") + "\n"));
}

}  // namespace
}  // namespace marloch::download
