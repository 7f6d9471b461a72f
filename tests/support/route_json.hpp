// The routes of support/content_server.hpp as JSON, for the Windows test programs, whose content
// servers run in a Linux process (support/server_host.cpp). The body is left out: it travels beside
// the JSON as it is, since it may hold any bytes and be many megabytes long.
#pragma once
#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

#include "content_server.hpp"

namespace marloch::test {

inline nlohmann::json route_to_json(const Route& r) {
  nlohmann::json j = {{"statuses", r.statuses},
                      {"etag", static_cast<int>(r.etag)},
                      {"etag_value", r.etag_value},
                      {"honour_range", r.honour_range},
                      {"honour_if_range", r.honour_if_range},
                      {"stall_ms", r.stall.count()},
                      {"head_delay_ms", r.head_delay.count()},
                      {"gzip", r.gzip},
                      {"endless", r.endless},
                      {"length", static_cast<int>(r.length)},
                      {"headers", r.headers}};
  if (r.content_range) j["content_range"] = *r.content_range;
  if (r.cut_after) j["cut_after"] = *r.cut_after;
  if (r.stall_after) j["stall_after"] = *r.stall_after;
  if (r.cf_ray) j["cf_ray"] = *r.cf_ray;
  return j;
}

inline Route route_from_json(const nlohmann::json& j, std::string body) {
  Route r;
  r.body = std::move(body);
  r.statuses = j.at("statuses").get<std::vector<int>>();
  r.etag = static_cast<Etag>(j.at("etag").get<int>());
  r.etag_value = j.at("etag_value").get<std::string>();
  r.honour_range = j.at("honour_range").get<bool>();
  r.honour_if_range = j.at("honour_if_range").get<bool>();
  r.stall = std::chrono::milliseconds(j.at("stall_ms").get<long long>());
  r.head_delay = std::chrono::milliseconds(j.at("head_delay_ms").get<long long>());
  r.gzip = j.at("gzip").get<bool>();
  r.endless = j.at("endless").get<bool>();
  r.length = static_cast<Length>(j.at("length").get<int>());
  r.headers = j.at("headers").get<HeaderList>();
  if (j.contains("content_range")) r.content_range = j["content_range"].get<std::string>();
  if (j.contains("cut_after")) r.cut_after = j["cut_after"].get<std::size_t>();
  if (j.contains("stall_after")) r.stall_after = j["stall_after"].get<std::size_t>();
  if (j.contains("cf_ray")) r.cf_ray = j["cf_ray"].get<std::string>();
  return r;
}

}  // namespace marloch::test
