/*
 * Declares how a news item is read from JSON, writes items back as an array of objects, and serves
 * the news command. fetch_news asks the content server for news.json, treating a missing document
 * as no news. It hands the page either the re-encoded items or an empty array.
 */
#include "lib/news.hpp"

#include "json/writer.hpp"
#include "lib/content_server.hpp"

namespace marloch::lib {
namespace {

using json::Presence;

// Only title is required; date, body, tag and url default to "" when missing.
constexpr auto news_item = json::record<NewsItem>("struct NewsItem", json::field<&NewsItem::title>("title"),
                                                  json::field<&NewsItem::date>("date", Presence::defaulted),
                                                  json::field<&NewsItem::body>("body", Presence::defaulted),
                                                  json::field<&NewsItem::tag>("tag", Presence::defaulted),
                                                  json::field<&NewsItem::url>("url", Presence::defaulted));

}  // namespace

json::Read<std::vector<NewsItem>> read_news(std::string_view body) {
  return json::read_list<NewsItem>(body, news_item);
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
  // The outer result was checked above. The inner optional is empty only for a missing document,
  // which gives "[]" rather than an error.
  return *items ? to_json(**items) : std::string("[]");
}

}  // namespace marloch::lib
