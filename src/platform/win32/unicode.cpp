// Windows has no ICU (and LCMapStringEx maps case one character to one): the operations run over
// our own tables, which a Linux test holds to ICU's answers.
#include "platform/unicode.hpp"

#include "platform/unicode_tables.hpp"

namespace marloch::platform {

std::string to_lower_full(std::string_view bytes) {
  return unicode_tables::to_lower_full(bytes);
}

std::vector<std::string_view> split_on_white_space(std::string_view utf8) {
  return unicode_tables::split_on_white_space(utf8);
}

}  // namespace marloch::platform
