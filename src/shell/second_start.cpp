/*
 * Reads a later start's message leniently: text that does not parse, or is not an object, gives an
 * empty SecondStart, and each field is taken only when its type fits.
 */
#include "shell/second_start.hpp"

#include <nlohmann/json.hpp>

#include "json/document.hpp"

namespace marloch::shell {

SecondStart read_second_start(std::string_view message) {
  SecondStart start;
  auto document = json::parse_document(message);
  if (!document || !document->is_object()) return start;
  if (auto a = document->find("args"); a != document->end() && a->is_array()) {
    for (const auto& arg : *a) {
      // Entries that are not text are dropped, so ["a", 3, "b"] gives the args a and b.
      if (arg.is_string()) start.args.push_back(arg.get<std::string>());
    }
  }
  if (auto c = document->find("cwd"); c != document->end() && c->is_string())
    start.cwd = c->get<std::string>();
  return start;
}

}  // namespace marloch::shell
