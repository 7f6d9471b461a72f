/*
 * Fetches one document from the content server, keeping failed requests, bad statuses and
 * over-long bodies apart from a missing document.
 */
#include "lib/content_server.hpp"

#include <fmt/format.h>

#include "net/client.hpp"
#include "net/texts.hpp"
#include "net/url.hpp"

namespace marloch::lib {

std::expected<std::optional<std::string>, std::string> fetch_document_body(const Settings& settings,
                                                                           const net::Timeouts& timeouts,
                                                                           std::string_view path,
                                                                           std::string_view invalid,
                                                                           Missing missing) {
  auto client = net::Client::build({timeouts, settings.ca_file});
  if (!client) return std::unexpected(fmt::format("Cannot reach CDN: {}", client.error().description()));
  auto response = client->get(net::join_url(settings.content_base, path),
                              {{"Cache-Control", "no-cache, no-store"}, {"Pragma", "no-cache"}});
  if (!response) return std::unexpected(fmt::format("Cannot reach CDN: {}", response.error().description()));
  int status = response->status();
  // Only with Missing::none is a 404 no document, which is success with an empty optional. With
  // Missing::error a 404 falls through to the status check and gives "HTTP 404 ...".
  if (status == 404 && missing == Missing::none) return std::nullopt;
  if (status < 200 || status > 299) return std::unexpected(fmt::format("HTTP {}", net::status_line(status)));
  // The read is capped at document_limit, 4 << 20 = 4194304 bytes.
  auto body = response->read_all(document_limit);
  if (!body) return std::unexpected(fmt::format("{}: {}", invalid, body.error().description()));
  return std::optional(std::move(*body));
}

std::string invalid_document(std::string_view invalid, std::string cause) {
  // The cause is decoded into a net::Error, and that error's description follows the document's
  // invalid text.
  return fmt::format("{}: {}", invalid, net::Error::decode(std::move(cause)).description());
}

}  // namespace marloch::lib
