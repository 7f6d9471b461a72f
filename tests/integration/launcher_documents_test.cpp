// fetch_news and check_launcher_update through marloch-invoke against a loopback content server;
// against servers that stop answering, in-process with the time-outs shrunk.
#include <string>

#include <gtest/gtest.h>

#include "../support/content_server.hpp"
#include "../support/invoke.hpp"
#include "lib/launcher_version.hpp"
#include "lib/news.hpp"

namespace marloch::test {
namespace {

// Runs marloch-invoke with a content server base and answers its last line (the answer).
std::string invoke(const std::string& cdn_base, const std::string& command) {
  // The content server's base goes in as an option ahead of the command name, and no JSON argument
  // follows, so each command runs with no arguments.
  return test::invoke({"--cdn-base", cdn_base, command}).last_line();
}

// A loopback port that nobody listens on: a server's, once it has stopped.
int closed_port() {
  // The temporary server is destroyed at the end of this statement, so the number returned names a
  // loopback port whose listener is already gone.
  return FaultServer().port();
}

// Every malformed news body is expected to give this one text, whichever item or byte is wrong.
const std::string invalid_news = R"({"err":"Invalid news file: error decoding response body"})";

// A 404 for the news document counts as an empty list, not an error. An item may be an object with
// only a title, or an array of strings read by position. So ["A","B"] fills title and date, and
// the other fields are empty strings. A null date, an item without a title and six positional
// strings are all rejected.
TEST(FetchNews, AnswersTheItemsOrOneFailureText) {
  struct Case {
    std::string_view name;
    Route route;
    std::string answer;
  };
  const Case cases[] = {
      {"empty list", {.body = "[]"}, R"({"ok":[]})"},
      {"missing document", {.body = R"([{"title":"T"}])", .statuses = {404}}, R"({"ok":[]})"},
      {"title only, extra keys, array form",
       {.body = R"([{"title":"T","views":3,"meta":{"x":null}},["A","B"]])"},
       R"({"ok":[{"title":"T","date":"","body":"","tag":"","url":""},)"
       R"({"title":"A","date":"B","body":"","tag":"","url":""}]})"},
      {"an item without title", {.body = R"([{"title":"T"},{"date":"d"}])"}, invalid_news},
      {"a null date", {.body = R"([{"title":"T","date":null}])"}, invalid_news},
      {"six strings", {.body = R"([["1","2","3","4","5","6"]])"}, invalid_news},
      {"empty body", {.body = ""}, invalid_news},
      {"server error", {.body = "[]", .statuses = {500}}, R"({"err":"HTTP 500 Internal Server Error"})"},
  };
  for (const Case& c : cases) {
    // Each case starts its own server, so no route or recorded request carries over from the case
    // before.
    FaultServer server;
    server.serve("/news.json", c.route);
    EXPECT_EQ(invoke(server.base_url() + "/", "fetch_news"), c.answer) << c.name;
  }
}

TEST(FetchNews, AsksForAFreshDocumentUnderTheBaseAddress) {
  FaultServer server;
  server.serve("/news.json", {.body = "[]"});
  // The base with and without a trailing slash must both reach exactly /news.json.
  for (std::string base : {server.base_url(), server.base_url() + "/"}) {
    EXPECT_EQ(invoke(base, "fetch_news"), R"({"ok":[]})") << base;
  }
  auto seen = server.requests("/news.json");
  // There is one request per call: two calls give two requests, with no retry and no reply served
  // from a cache.
  ASSERT_EQ(seen.size(), 2u);
  for (const auto& request : seen) {
    EXPECT_EQ(request.header("Cache-Control"), "no-cache, no-store");
    EXPECT_EQ(request.header("Pragma"), "no-cache");
  }
}

TEST(FetchNews, NamesTheAddressItCouldNotReach) {
  std::string base = "http://127.0.0.1:" + std::to_string(closed_port());
  // The failure text carries the full address, built by joining the base and /news.json.
  EXPECT_EQ(invoke(base, "fetch_news"),
            "{\"err\":\"Cannot reach CDN: error sending request for url (" + base + "/news.json)\"}");
}

TEST(LauncherDocuments, ABodyThatNeverEndsIsAnUnreadableDocument) {
  FaultServer server;
  // Both framings are tried: the body keeps coming either as endless chunks or past an announced
  // length. The routes are registered again on each pass, and these bodies are the truncated start
  // of valid JSON.
  for (Length length : {Length::chunked, Length::announced}) {
    server.serve("/news.json", {.body = R"([{"title":"T"},)", .endless = true, .length = length});
    server.serve("/launcher-version.json",
                 {.body = R"({"notes":"long",)", .endless = true, .length = length});
    EXPECT_EQ(invoke(server.base_url(), "fetch_news"),
              R"({"err":"Invalid news file: request or response body error for url ()" +
                  server.url("/news.json") + ")\"}");
    // The document is reported as unreadable with a body error, rather than as a decode error
    // about its JSON.
    EXPECT_EQ(invoke(server.base_url(), "check_launcher_update"),
              R"({"err":"Invalid version file: request or response body error for url ()" +
                  server.url("/launcher-version.json") + ")\"}");
  }
}

// Without time-outs each of these waited for ever; the product's are 15 s and 60 s.
TEST(LauncherDocuments, AServerThatStopsAnsweringEndsTheCallWithItsText) {
  using namespace std::chrono_literals;
  // These time-outs are far shorter than the 10-minute stalls below, so only a time-out can end
  // each call within the test.
  const net::Timeouts timeouts{.connect = 300ms, .read = 1s};
  FaultServer server;
  SilentPort silent;
  const std::string silent_base = "http://127.0.0.1:" + std::to_string(silent.port());
  struct Case {
    std::string_view name;
    std::optional<Route> route;  // none: the silent port, which never takes the connection
    std::string news, version;
  };
  // A failure before any response head arrives is reported as "Cannot reach CDN" with the full
  // address. This covers the silent port and the server that delays its head.
  const auto sending = [&](std::string_view base, std::string_view path) {
    return "Cannot reach CDN: error sending request for url (" + std::string(base) + std::string(path) + ")";
  };
  // Once the head has arrived and only the body stalls, the text starts with the document's own
  // "Invalid … file" prefix instead.
  const auto receiving = [&](std::string_view invalid, std::string_view path) {
    return std::string(invalid) + ": request or response body error for url (" + server.url(path) + ")";
  };
  const Case cases[] = {
      {"no connection", std::nullopt, sending(silent_base, "/news.json"),
       sending(silent_base, "/launcher-version.json")},
      {"no head", Route{.body = "[]", .head_delay = 10min}, sending(server.base_url(), "/news.json"),
       sending(server.base_url(), "/launcher-version.json")},
      {"a body that stops", Route{.body = R"([{"title":"T"}])", .stall_after = 3, .stall = 10min},
       receiving("Invalid news file", "/news.json"),
       receiving("Invalid version file", "/launcher-version.json")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Settings settings = built_in_settings();
    // The case without a route points the settings at the silent port, which never accepts the
    // connection.
    settings.content_base = c.route ? server.base_url() : silent_base;
    if (c.route) {
      server.serve("/news.json", *c.route);
      server.serve("/launcher-version.json", *c.route);
    }
    // The lib calls return std::expected, so a failure is compared as std::unexpected holding the
    // exact text.
    EXPECT_EQ(lib::fetch_news(settings, timeouts), std::unexpected(c.news));
    EXPECT_EQ(lib::check_launcher_update(settings, timeouts), std::unexpected(c.version));
  }
}

// The launcher's own version is 1.0.94. "1.0.100" counts as newer, so versions are compared by
// number: as plain strings, "1.0.100" would sort before "1.0.94". Unknown keys are dropped. The
// array form is read as version, url, notes; notes defaults to "" and forced defaults to false. A
// missing url and a forced given as text are both rejected. Unlike news, a 404 here is an error.
TEST(CheckLauncherUpdate, ComparesTheRemoteVersionWithOurs) {
  struct Case {
    std::string_view name;
    Route route;
    std::string answer;
  };
  const Case cases[] = {
      {"newer, extra keys dropped",
       {.body = R"({"forced":true,"version":"1.0.100","url":"https://x/i.exe","size":5})"},
       R"({"ok":{"available":true,"remote":{"version":"1.0.100","url":"https://x/i.exe","notes":"","forced":true}}})"},
      {"the same version",
       {.body = R"(["1.0.94","https://x/i.exe","notes"])"},
       R"({"ok":{"available":false,"remote":{"version":"1.0.94","url":"https://x/i.exe","notes":"notes","forced":false}}})"},
      {"no url",
       {.body = R"({"version":"1.0.95"})"},
       R"({"err":"Invalid version file: error decoding response body"})"},
      {"forced as text",
       {.body = R"({"version":"1.0.95","url":"u","forced":"true"})"},
       R"({"err":"Invalid version file: error decoding response body"})"},
      {"missing document", {.body = "{}", .statuses = {404}}, R"({"err":"HTTP 404 Not Found"})"},
      {"server error", {.body = "{}", .statuses = {500}}, R"({"err":"HTTP 500 Internal Server Error"})"},
  };
  for (const Case& c : cases) {
    FaultServer server;
    server.serve("/launcher-version.json", c.route);
    EXPECT_EQ(invoke(server.base_url(), "check_launcher_update"), c.answer) << c.name;
    auto seen = server.requests("/launcher-version.json");
    // Every case, failing ones included, makes exactly one request, and that request carries the
    // cache-defeating headers.
    ASSERT_EQ(seen.size(), 1u) << c.name;
    EXPECT_EQ(seen[0].header("Cache-Control"), "no-cache, no-store") << c.name;
    EXPECT_EQ(seen[0].header("Pragma"), "no-cache") << c.name;
  }
}

}  // namespace
}  // namespace marloch::test
