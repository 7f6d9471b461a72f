// The fault server is what the download tests trust to misbehave exactly as told; these cases pin
// its range, tag and encoding answers down.
#include <zlib.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../support/content_server.hpp"
#include "net/client.hpp"

namespace marloch::test {
namespace {

// Inflates a gzip body in one call: window bits of 15 plus 16 make zlib expect the gzip header and
// trailer, and the 64 KiB output buffer is enough for the 5000-byte body used below; the result is
// then cut to the bytes actually written.
std::string gunzip(const std::string& data) {
  z_stream zs{};
  inflateInit2(&zs, 15 + 16);
  std::string out(1 << 16, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  inflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  inflateEnd(&zs);
  return out;
}

// Each row serves the ten-byte body on a route shaped by that row and checks the status, tag,
// Content-Range and body. An If-Range tag other than the served v1 drops the range and sends the
// whole body, as does a route told to ignore Range.
TEST(FaultServer, AnswersRangesTagsAndEncodingsAsTold) {
  const std::string body = "0123456789";
  struct Case {
    const char* what;
    Route route;
    net::Headers request;
    int status;
    std::optional<std::string> etag;
    std::optional<std::string> content_range;
    std::string received;
  };
  const Case cases[] = {
      {"whole body", {.body = body}, {}, 200, "\"v1\"", std::nullopt, body},
      {"range", {.body = body}, {{"Range", "bytes=4-"}}, 206, "\"v1\"", "bytes 4-9/10", "456789"},
      {"range with the same tag",
       {.body = body},
       {{"Range", "bytes=4-"}, {"If-Range", "\"v1\""}},
       206,
       "\"v1\"",
       "bytes 4-9/10",
       "456789"},
      {"range with a changed tag",
       {.body = body},
       {{"Range", "bytes=4-"}, {"If-Range", "\"v0\""}},
       200,
       "\"v1\"",
       std::nullopt,
       body},
      {"If-Range ignored",
       {.body = body, .honour_if_range = false},
       {{"Range", "bytes=4-"}, {"If-Range", "\"v0\""}},
       206,
       "\"v1\"",
       "bytes 4-9/10",
       "456789"},
      {"Range ignored",
       {.body = body, .honour_range = false},
       {{"Range", "bytes=4-"}},
       200,
       "\"v1\"",
       std::nullopt,
       body},
      {"range past the end", {.body = body}, {{"Range", "bytes=10-"}}, 416, "\"v1\"", "bytes */10", ""},
      {"chosen Content-Range",
       {.body = body, .content_range = "bytes 4-9/11"},
       {{"Range", "bytes=4-"}},
       206,
       "\"v1\"",
       "bytes 4-9/11",
       "456789"},
      {"weak tag", {.body = body, .etag = Etag::weak}, {}, 200, "W/\"v1\"", std::nullopt, body},
      {"no tag", {.body = body, .etag = Etag::none}, {}, 200, std::nullopt, std::nullopt, body},
  };
  net::Client client = *net::Client::build({});
  FaultServer server;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each row gets its own path, so one row's route never answers another row's request.
    const std::string path = "/case" + std::to_string(n++);
    server.serve(path, c.route);
    auto response = client.get(server.url(path), c.request);
    ASSERT_TRUE(response) << response.error().chain_text();
    EXPECT_EQ(response->status(), c.status);
    EXPECT_EQ(response->header("ETag"), c.etag);
    EXPECT_EQ(response->header("Content-Range"), c.content_range);
    auto received = response->read_all(1 << 20);
    ASSERT_TRUE(received);
    EXPECT_EQ(*received, c.received);
  }

  // The statuses are given out one per request, so the first request to /seq sees 503 and the
  // later ones 200.
  server.serve("/seq", {.body = body, .statuses = {503, 200}});
  server.serve("/gz", {.body = std::string(5000, 'z'), .gzip = true});
  EXPECT_EQ(client.get(server.url("/seq"))->status(), 503);
  EXPECT_EQ(client.get(server.url("/seq"))->status(), 200);
  EXPECT_EQ(client.get(server.url("/seq"))->status(), 200);  // the last status repeats
  // hits counts every request to the path, whatever was answered.
  EXPECT_EQ(server.hits("/seq"), 3u);
  auto gz = client.get(server.url("/gz"));
  ASSERT_TRUE(gz);
  EXPECT_EQ(gz->header("Content-Encoding"), "gzip");
  // read_all hands back the body as it was sent, still compressed, so it is inflated here before
  // the comparison.
  EXPECT_EQ(gunzip(*gz->read_all(1 << 20)), std::string(5000, 'z'));
  // A path that was never served answers 404.
  EXPECT_EQ(client.get(server.url("/nowhere"))->status(), 404);
}

}  // namespace
}  // namespace marloch::test
