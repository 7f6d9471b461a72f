#include "lib/content_server.hpp"

#include "net/url.hpp"

namespace marloch::lib {

net::Result<net::Response> get_document(const Settings& settings, std::string_view path) {
  net::ClientOptions options;  // the library's defaults: no time-outs of ours
  options.ca_file = settings.ca_file;
  auto client = net::Client::build(options);
  if (!client) return std::unexpected(std::move(client.error()));
  return client->get(net::join_url(settings.content_base, path),
                     {{"Cache-Control", "no-cache, no-store"}, {"Pragma", "no-cache"}});
}

}  // namespace marloch::lib
