#include "lib/news.hpp"

#include "json/writer.hpp"
#include "lib/content_server.hpp"

namespace marloch::lib {
namespace {

using json::Read;
using json::Value;

Read<NewsItem> news_item(const Value& v) {
  MARLOCH_TRY(f, json::record_fields(v, "struct NewsItem",
                                     {{"title", true},
                                      {"date", false, true},
                                      {"body", false, true},
                                      {"tag", false, true},
                                      {"url", false, true}}));
  MARLOCH_TRY(title, json::read_text(*(*f)[0]));
  MARLOCH_TRY(date, json::read_or((*f)[1], json::read_text, std::string()));
  MARLOCH_TRY(body, json::read_or((*f)[2], json::read_text, std::string()));
  MARLOCH_TRY(tag, json::read_or((*f)[3], json::read_text, std::string()));
  MARLOCH_TRY(url, json::read_or((*f)[4], json::read_text, std::string()));
  return NewsItem{std::move(*title), std::move(*date), std::move(*body), std::move(*tag), std::move(*url)};
}

}  // namespace

Read<std::vector<NewsItem>> read_news(std::string_view body) {
  auto doc = json::parse_strict(body);
  if (!doc) return std::unexpected(std::move(doc.error()));
  return json::read_list(*doc, news_item);
}

std::string to_json(const std::vector<NewsItem>& items) {
  json::Writer w;
  w.begin_array();
  for (const NewsItem& item : items) {
    w.begin_object()
        .field("title", item.title)
        .field("date", item.date)
        .field("body", item.body)
        .field("tag", item.tag)
        .field("url", item.url)
        .end_object();
  }
  w.end_array();
  return w.take();
}

command::Answer fetch_news(const Settings& settings, const net::Timeouts& timeouts) {
  auto items = fetch_document(settings, timeouts, "news.json", "Invalid news file", Missing::none, read_news);
  if (!items) return std::unexpected(std::move(items.error()));
  return *items ? to_json(**items) : std::string("[]");
}

}  // namespace marloch::lib
