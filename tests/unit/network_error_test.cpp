/*
 * Checks the text network_error gives for real connection failures and for hand-built net::Error
 * values, and the text check_http_status gives for answers outside 2xx. Real failures come from
 * local test servers: a port left by a stopped server, a port that never answers, an HTTPS server
 * signed by an untrusted CA, and a name the resolver refuses. Each text is a bracketed class, the
 * step name and the error's chain_text, and the class comes from the first rule that matches.
 * Status failures spell out the code, step, final URL, reason phrase and request ID on separate
 * lines.
 */
#include "download/network_error.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../support/content_server.hpp"
#include "../support/scratch_dir.hpp"
#include "../support/wine.hpp"

namespace marloch::download {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// A loopback port that nobody listens on: a server's, once it has stopped.
int closed_port() {
  return test::FaultServer().port();
}

// Builds a client and makes one GET; a success is recorded as a test failure and yields a default
// Error so the caller's table still fills.
net::Error failure_of(const std::string& url, net::ClientOptions options = {}) {
  auto client = net::Client::build(options);
  EXPECT_TRUE(client);
  auto response = client->get(url);
  // The streamed message, and with it response->status(), is evaluated only when the expectation
  // fails, that is only when a response exists.
  EXPECT_FALSE(response) << url << " answered " << response->status();
  return response ? net::Error{} : response.error();
}

TEST(NetworkError, ClassesRealFailures) {
  test::ScratchDir dir;
  test::TestCa ca(dir.path());
  test::FaultServer https(ca.server_files());
  https.serve("/x", {.body = "secret"});
  test::SilentPort silent;

  struct Case {
    std::string what;
    net::Error error;
    std::string_view expected_class;
  };
  // The URL is kept so the refusal's text can be matched against it below.
  const std::string refused_url = "http://127.0.0.1:" + std::to_string(closed_port()) + "/x";
  std::vector<Case> cases;
  cases.push_back({"refused port", failure_of(refused_url), "NETWORK"});
  cases.push_back({"unanswered connect",
                   failure_of("http://127.0.0.1:" + std::to_string(silent.port()) + "/x",
                              {.timeouts = {.connect = 500ms}}),
                   "TIMEOUT"});
  // wine's Schannel checks no server certificate; the TLS texts are classed below all the same.
  if (!test::under_wine()) cases.push_back({"untrusted certificate", failure_of(https.url("/x")), "TLS"});
  // A label over 63 characters fails in the local resolver, before any query leaves the machine.
  cases.push_back(
      {"name that does not resolve", failure_of("http://" + std::string(70, 'n') + ".invalid/x"), "DNS"});

  // Every real failure here must read "error sending request" first and be exactly class, step and
  // chain_text.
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
  // The chain must go at least two causes deep below the top message.
  EXPECT_GE(refused.causes.size(), 2u);
#ifdef _WIN32
  EXPECT_THAT(refused.chain_text(), HasSubstr("(os error 10061)"));  // WSAECONNREFUSED
#else
  EXPECT_THAT(refused.chain_text(), HasSubstr("(os error 111)"));  // ECONNREFUSED
#endif

  // The same server is fine once its CA is trusted.
  auto trusted = net::Client::build({.ca_file = ca.ca_file()});
  // Trusting the test CA through ca_file turns the same request into a success, so the TLS row
  // above failed only for trust; the body is read with a 1 MiB cap.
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
  // The rows fix the order: a timeout outranks TLS words, TLS outranks DNS, matching ignores case,
  // "tls" counts even inside the host mtls.test, and anything unmatched, a body or builder error
  // included, is NETWORK.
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
  // A body error's chain names its url in parentheses and joins its causes with "; ".
  EXPECT_EQ(network_error("Receive download", cases[7].error),
            "[NETWORK] Receive download: request or response body error for url (https://cdn.test/a); "
            "connection reset by peer");
  // A decode error carries no url, so only its message and cause appear.
  EXPECT_EQ(net::Error::decode("expected a sequence").chain_text(),
            "error decoding response body; expected a sequence");
}

// Any 2xx passes through with the response untouched; everything else, 304 included, becomes one
// multi-line text.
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
  // A missing cf-ray and one holding non-ASCII bytes both read "not provided", an empty one or one
  // with a tab is kept as sent, and a code without a known reason reads "<unknown status code>".
  const Case cases[] = {
      {304, std::nullopt, "304 Not Modified", "not provided"},
      {404, "8f1e2d-AMS", "404 Not Found", "8f1e2d-AMS"},
      {503, "a\tb", "503 Service Unavailable", "a\tb"},
      {599, "", "599 <unknown status code>", ""},
      {404, "caf\xc3\xa9", "404 Not Found", "not provided"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    // Serving the path again replaces its earlier route, so one server covers every row.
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
  // The default client follows the redirect, so the 404 comes from the second address.
  auto gone = check_http_status(*client.get(server.url("/moved")), "Download file");
  ASSERT_FALSE(gone);
  EXPECT_THAT(gone.error(), StartsWith("[HTTP_404] Download file\nURL: " + server.url("/gone") + "\n"));
}

}  // namespace
}  // namespace marloch::download
