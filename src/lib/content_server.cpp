#include "lib/content_server.hpp"

namespace marloch::lib {

std::string document_url(std::string_view base, std::string_view path) {
  while (base.ends_with('/')) base.remove_suffix(1);
  while (path.starts_with('/')) path.remove_prefix(1);
  std::string url(base);
  url += '/';
  url += path;
  return url;
}

net::Result<net::Response> get_document(const Settings& settings, std::string_view path) {
  net::ClientOptions options;  // the library's defaults: no time-outs of ours
  options.ca_file = settings.ca_file;
  auto client = net::Client::build(options);
  if (!client) return std::unexpected(std::move(client.error()));
  return client->get(document_url(settings.content_base, path),
                     {{"Cache-Control", "no-cache, no-store"}, {"Pragma", "no-cache"}});
}

}  // namespace marloch::lib
