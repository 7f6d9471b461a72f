// The launcher as it starts, with the web view's runtime replaced by stand-ins, so that its window,
// single instance and start-up run under wine, which has no runtime. With --real-runtime it keeps
// the real loader and only writes the message box's text to standard output instead of showing it.
#include <algorithm>
#include <cstdio>
#include <string_view>

#include "app/run.hpp"
#include "win32/stand_ins.hpp"

int main(int argc, char** argv) {
  auto& system = marloch::shell::win32::current_system();
  bool real_runtime = argc > 1 && std::string_view(argv[1]) == "--real-runtime";
  if (!real_runtime)
    system.create_environment =
        marloch::test::stand_in_factory(marloch::test::make<marloch::test::StandInEnvironment>());
  system.show_error = [](const std::string& title, std::string text) {
    std::ranges::replace(text, '\n', ' ');  // one line of output
    std::printf("message box \"%s\": %s\n", title.c_str(), text.c_str());
    std::fflush(stdout);
  };
  marloch::app::run();
}
