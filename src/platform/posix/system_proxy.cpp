#include "platform/system_proxy.hpp"

namespace marloch::platform {

// The environment's proxy variables are the system's setting here, and curl reads them itself.
std::optional<std::string> system_proxy(std::string_view) {
  return std::nullopt;
}

}  // namespace marloch::platform
