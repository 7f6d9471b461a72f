/*
 * Builds the production Settings by copying each compiled-in constant into an owned string.
 * ca_file is left empty, so HTTP clients use the system store.
 */
#include "settings/settings.hpp"

#include <marloch/built_in_settings.hpp>

namespace marloch {

Settings built_in_settings() {
  return Settings{
      .product_name = std::string(built_in::product_name),
      .version = std::string(built_in::version),
      .identifier = std::string(built_in::identifier),
      .content_base = std::string(built_in::content_base),
      .logon_server = std::string(built_in::logon_server),
      .realm_name = std::string(built_in::realm_name),
      .marker_text = std::string(built_in::marker_text),
      .publisher = std::string(built_in::publisher),
      .ca_file = std::nullopt,
  };
}

}  // namespace marloch
