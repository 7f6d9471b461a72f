// The product's settings as one value. Production code takes built_in_settings(); tests and
// marloch-invoke change fields (a loopback content server, a test CA) before handing it on.
#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace marloch {

struct Settings {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::string content_base;
  std::string logon_server;
  std::string realm_name;
  std::string marker_text;
  std::string publisher;
  // A CA bundle that HTTP clients trust instead of the system store; set only by tests.
  std::optional<std::filesystem::path> ca_file;
};

Settings built_in_settings();

}  // namespace marloch
