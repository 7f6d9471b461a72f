// marloch-invoke end to end: the real program, its output lines and exit codes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <string>

namespace {

struct Finished {
  std::string out;
  int exit_code;
};

Finished invoke(const std::string& arguments) {
  // No display: get_screen_refresh must then answer null rather than fail.
  std::string command = "env -u DISPLAY " MARLOCH_INVOKE " " + arguments + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  std::string out;
  std::array<char, 4096> buf;
  for (std::size_t n; (n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0;) out.append(buf.data(), n);
  int status = pclose(pipe);
  return Finished{out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TEST(Invoke, AnswersAndExitCodes) {
  struct Case {
    const char* arguments;
    const char* out;
    int exit_code;
  };
  const Case cases[] = {
      {"get_screen_refresh", "{\"ok\":null}\n", 0},
      {"get_screen_refresh '{\"unused\":[1,2]}'", "{\"ok\":null}\n", 0},
      {"get_refresh_rates '{\"width\":1920}'",
       "{\"err\":\"invalid args `height` for command `get_refresh_rates`: command get_refresh_rates missing "
       "required key height\"}\n",
       1},
      {"track_event '{}'",
       "{\"err\":\"invalid args `event` for command `track_event`: command track_event missing required key "
       "event\"}\n",
       1},
      {"no_such_command", "{\"err\":\"Command no_such_command not found\"}\n", 1},
      {"", "", 2},
      {"get_screen_refresh '[1]'", "", 2},
      {"get_screen_refresh '{'", "", 2},
      {"--cdn-base", "", 2},
      {"--bogus x get_screen_refresh", "", 2},
      {"get_screen_refresh '{}' extra", "", 2},
  };
  for (const Case& c : cases) {
    Finished r = invoke(c.arguments);
    EXPECT_EQ(r.out, c.out) << c.arguments;
    EXPECT_EQ(r.exit_code, c.exit_code) << c.arguments;
  }
}

}  // namespace
