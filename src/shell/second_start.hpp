// What a later start of the launcher hands to the running one: its arguments and working folder,
// as one JSON object. Both backends' single-instance plugins read it here.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace marloch::shell {

struct SecondStart {
  std::vector<std::string> args;
  std::string cwd;
};

// What a message holds; anything unreadable (not JSON, too deep, wrong types) reads as nothing.
SecondStart read_second_start(std::string_view message);

}  // namespace marloch::shell
