// The server's news: the document news.json and the command that fetches it for the page.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "command/page_call.hpp"
#include "json/read.hpp"
#include "net/client.hpp"
#include "settings/settings.hpp"

namespace marloch::lib {

struct NewsItem {
  std::string title;
  std::string date;  // display text, never parsed
  std::string body;
  std::string tag;
  std::string url;
  bool operator==(const NewsItem&) const = default;
};

// A JSON array of items, each an object or an array of one to five strings; `title` is required,
// the other fields are "" when left out. One bad item rejects the document.
json::Read<std::vector<NewsItem>> read_news(std::string_view body);
// Every item with all five keys, in declared order.
std::string to_json(const std::vector<NewsItem>& items);

// Fetches news.json from the content server. A missing document is no news: [].
command::Answer fetch_news(const Settings& settings, const net::Timeouts& timeouts);

}  // namespace marloch::lib
