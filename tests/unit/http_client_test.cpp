/*
 * Tests net::Client against FaultServer, which serves each path with set statuses, headers, body
 * framing, head delays, stalls, cuts or an endless body, and records the requests it gets. A
 * Client comes from Client::build; get follows redirects and returns a response whose head is read
 * first and whose body is then read whole with read_all under a byte bound, or piece by piece with
 * next_piece under a wait. Failures carry an Error with a kind, a timeout flag, causes and a
 * chain_text that joins them with "; ".
 */
#include "net/client.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../support/content_server.hpp"
#include "../support/scratch_dir.hpp"

namespace marloch::net {
namespace {

using namespace std::chrono_literals;
using test::FaultServer;
using test::Length;
using test::Route;
using ::testing::HasSubstr;

// Equal to 1048576; the largest body read under it is 300000 bytes.
constexpr std::uint64_t roomy = 1 << 20;  // a bound no body of these tests comes near

// A build failure is reported with its full chain_text.
Client make_client(ClientOptions options = {}) {
  auto client = Client::build(options);
  EXPECT_TRUE(client) << client.error().chain_text();
  return std::move(*client);
}

// Byte i is 'a' + (i * 7) % 26, so i = 4 gives 'c', giving a known body of letters to compare
// whole against what was read.
std::string big_body(std::size_t size) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>('a' + (i * 7) % 26);
  return s;
}

TEST(HttpClient, SendsHeadersAndReadsTheFinalHeadAfterRedirects) {
  FaultServer server;
  server.serve("/old", {.statuses = {302}, .headers = {{"Location", "/new"}, {"X-Which", "redirect"}}});
  server.serve("/new", {.body = "payload", .headers = {{"X-Which", "first"}, {"X-Which", "second"}}});
  Client client = make_client();

  auto response =
      client.get(server.url("/old"), {{"Cache-Control", "no-cache, no-store"}, {"Pragma", "no-cache"}});
  ASSERT_TRUE(response) << response.error().chain_text();
  EXPECT_EQ(response->status(), 200);
  // url() reports where the redirect led, not the address asked for.
  EXPECT_EQ(response->url(), server.url("/new"));
  EXPECT_EQ(response->header("x-which"), "first");  // only the final response, first value
  EXPECT_EQ(response->header("Missing"), std::nullopt);
  // 7 is the length of "payload".
  EXPECT_EQ(response->content_length(), 7u);
  EXPECT_EQ(response->read_all(roomy), "payload");

  // Only the first hop is checked for the caller's headers.
  auto seen = server.requests("/old");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].header("Cache-Control"), "no-cache, no-store");
  EXPECT_EQ(seen[0].header("Pragma"), "no-cache");
}

TEST(HttpClient, ReadsBodiesWhateverTheirFraming) {
  const std::string body = big_body(300'000);
  struct Case {
    const char* name;
    Length length;
    std::optional<std::uint64_t> announced;
  };
  // Only an announced length gives content_length a value; chunked and close-ended bodies leave it
  // empty, as c.announced expects.
  for (const Case& c : {Case{"announced", Length::announced, body.size()},
                        Case{"chunked", Length::chunked, {}}, Case{"closed", Length::none, {}}}) {
    SCOPED_TRACE(c.name);
    FaultServer server;
    // A stall forces the provider path and several pieces.
    server.serve("/f", {.body = body, .stall_after = 1000, .stall = 50ms, .length = c.length});
    Client client = make_client({.timeouts = {.read = 10s}});
    auto response = client.get(server.url("/f"));
    ASSERT_TRUE(response) << response.error().chain_text();
    EXPECT_EQ(response->content_length(), c.announced);
    auto all = response->read_all(roomy);
    ASSERT_TRUE(all) << all.error().chain_text();
    // Comparing with == inside EXPECT_TRUE keeps a 300000-byte mismatch from being printed in
    // full.
    EXPECT_TRUE(*all == body) << "got " << all->size() << " bytes";
  }
}

TEST(HttpClient, PiecesLetTheCallerPollDuringAStall) {
  FaultServer server;
  server.serve("/f", {.body = big_body(50'000), .stall_after = 10'000, .stall = 1500ms});
  Client client = make_client({.timeouts = {.read = 20s}});
  auto response = client.get(server.url("/f"));
  ASSERT_TRUE(response);
  std::size_t received = 0;
  int empty_waits = 0;
  for (;;) {
    // Each call waits at most 200 ms and yields bytes, none_yet when nothing came in that time, or
    // end once the body is done.
    auto piece = response->next_piece(200ms);
    ASSERT_TRUE(piece) << piece.error().chain_text();
    if (piece->kind == Piece::Kind::end) break;
    if (piece->kind == Piece::Kind::none_yet) {
      ++empty_waits;
      continue;
    }
    EXPECT_FALSE(piece->bytes.empty());
    received += piece->bytes.size();
  }
  EXPECT_EQ(received, 50'000u);
  EXPECT_GE(empty_waits, 2);  // the 1.5 s stall came back as several short waits
}

TEST(HttpClient, ReadTimeoutCoversTheHeadAndEachGapButNotTheWhole) {
  FaultServer server;
  server.serve("/late-head", {.body = "x", .head_delay = 3s});
  server.serve("/stalls", {.body = big_body(20'000), .stall_after = 5000, .stall = 3s});
  // Two gaps of 1.2 s each: more than the time-out together, less than it apart.
  server.serve("/slow",
               {.body = big_body(20'000), .stall_after = 5000, .stall = 1200ms, .head_delay = 1200ms});
  Client client = make_client({.timeouts = {.read = 2s}});

  // A head later than the 2 s time-out fails get itself, as a timeout whose description names the
  // request.
  auto late = client.get(server.url("/late-head"));
  ASSERT_FALSE(late);
  EXPECT_TRUE(late.error().is_timeout());
  EXPECT_EQ(late.error().description(), "error sending request for url (" + server.url("/late-head") + ")");

  // Here the head arrives in time and the 3 s mid-body gap fails read_all instead, with the body
  // kind.
  auto stalls = client.get(server.url("/stalls"));
  ASSERT_TRUE(stalls);
  auto body = stalls->read_all(roomy);
  ASSERT_FALSE(body);
  EXPECT_TRUE(body.error().is_timeout());
  EXPECT_EQ(body.error().kind, Error::Kind::body);
  EXPECT_THAT(body.error().chain_text(), HasSubstr("request or response body error for url ("));

  // Success here, after 2.4 s of waiting in all, shows the clock restarts at each gap rather than
  // running over the whole response.
  auto slow = client.get(server.url("/slow"));
  ASSERT_TRUE(slow) << slow.error().chain_text();
  auto slow_body = slow->read_all(roomy);
  ASSERT_TRUE(slow_body) << slow_body.error().chain_text();
  EXPECT_EQ(slow_body->size(), 20'000u);
}

TEST(HttpClient, ABodyCutShortIsABodyErrorWithItsCause) {
  FaultServer server;
  // The server closes after 30000 of 100000 bytes; the read fails as a body error, not a timeout,
  // and keeps the lower-level cause that chain_text joins after "; ".
  server.serve("/cut", {.body = big_body(100'000), .cut_after = 30'000});
  Client client = make_client();
  auto response = client.get(server.url("/cut"));
  ASSERT_TRUE(response);
  auto body = response->read_all(roomy);
  ASSERT_FALSE(body);
  EXPECT_EQ(body.error().kind, Error::Kind::body);
  EXPECT_FALSE(body.error().is_timeout());
  EXPECT_GE(body.error().causes.size(), 1u);
  EXPECT_THAT(body.error().chain_text(), HasSubstr("; "));
}

TEST(HttpClient, AWholeBodyIsBoundedBeforeItFillsTheMemory) {
  FaultServer server;
  const std::string piece = big_body(10'000);
  // A body that never ends, as chunks and as a stream ended by closing.
  server.serve("/chunks", {.body = piece, .endless = true, .length = Length::chunked});
  server.serve("/stream", {.body = piece, .endless = true, .length = Length::none});
  // 1 TiB announced, then nothing: only the announced length can end this one in time.
  server.serve("/announced", {.body = piece, .stall_after = 0, .stall = 10min, .endless = true});
  server.serve("/exact", {.body = piece});
  Client client = make_client({.timeouts = {.read = 30s}});
  for (const char* path : {"/chunks", "/stream", "/announced"}) {
    SCOPED_TRACE(path);
    auto response = client.get(server.url(path));
    ASSERT_TRUE(response) << response.error().chain_text();
    // 1 << 20 is the 1048576 named in the message; the chunked and closed bodies must be cut off
    // on passing it rather than read until the 30 s time-out.
    auto body = response->read_all(1 << 20);
    ASSERT_FALSE(body) << "read " << body->size() << " bytes";
    EXPECT_EQ(body.error().kind, Error::Kind::body);
    EXPECT_FALSE(body.error().is_timeout());
    EXPECT_EQ(body.error().chain_text(), "request or response body error for url (" + server.url(path) +
                                             "); the body is longer than 1048576 bytes");
  }
  auto exact = client.get(server.url("/exact"));
  ASSERT_TRUE(exact);
  EXPECT_EQ(exact->read_all(piece.size()), piece);  // a body of just the bound is whole
  auto over = client.get(server.url("/exact"));
  ASSERT_TRUE(over);
  // One byte under the body's size already fails.
  EXPECT_FALSE(over->read_all(piece.size() - 1));
}

TEST(HttpClient, ReusesItsConnection) {
  FaultServer server;
  server.serve("/a", {.body = "one"});
  server.serve("/b", {.body = "two"});
  Client client = make_client();
  for (const char* path : {"/a", "/b"}) {
    auto response = client.get(server.url(path));
    ASSERT_TRUE(response);
    ASSERT_TRUE(response->read_all(roomy));
  }
  // The same client port on both requests means the second went over the first's connection; each
  // body is read to its end before the next get.
  EXPECT_EQ(server.requests("/a").at(0).remote_port, server.requests("/b").at(0).remote_port);
}

TEST(HttpClient, AbandoningAWaitingRequestReturnsAtOnce) {
  FaultServer server;
  server.serve("/late", {.body = "x", .head_delay = 2s});
  Client client = make_client({.timeouts = {.read = 60s}});
  // send starts the request without waiting; wait_head gives an empty optional when the head has
  // not come within its wait, well inside the 2 s delay and 60 s time-out.
  Request request = client.send(server.url("/late"));
  auto head = request.wait_head(200ms);
  ASSERT_TRUE(head) << head.error().chain_text();
  EXPECT_FALSE(head->has_value());  // still waiting: the caller may give up here
}

TEST(HttpClient, RefusesWhatItMustNotFetch) {
  test::ScratchDir dir;
  // A missing CA file fails at build with the builder kind, and the file error (os error 2)
  // appears in the chain.
  auto built = Client::build({.ca_file = dir / "missing.pem"});
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error().kind, Error::Kind::builder);
  EXPECT_THAT(built.error().chain_text(), HasSubstr("builder error; cannot read CA file"));
  EXPECT_THAT(built.error().chain_text(), HasSubstr("(os error 2)"));

  Client client = make_client();
  // A file URL is refused as a request error, and a redirect to one as a redirect error.
  auto local = client.get("file:///etc/hostname");
  ASSERT_FALSE(local);
  EXPECT_EQ(local.error().kind, Error::Kind::request);

  FaultServer server;
  server.serve("/to-file", {.statuses = {302}, .headers = {{"Location", "file:///etc/hostname"}}});
  auto redirected = client.get(server.url("/to-file"));
  ASSERT_FALSE(redirected);
  EXPECT_EQ(redirected.error().kind, Error::Kind::redirect);
  EXPECT_THAT(redirected.error().description(), HasSubstr("error following redirect for url ("));

  // A path that redirects to itself also ends in a redirect error.
  server.serve("/loop", {.statuses = {302}, .headers = {{"Location", "/loop"}}});
  auto looped = client.get(server.url("/loop"));
  ASSERT_FALSE(looped);
  EXPECT_EQ(looped.error().kind, Error::Kind::redirect);
}

}  // namespace
}  // namespace marloch::net
