// marloch-invoke end to end: the real program, its output lines and exit codes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/invoke.hpp"

namespace {

std::string joined(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& a : args) text += (text.empty() ? "" : " ") + a;
  return text;
}

TEST(Invoke, AnswersAndExitCodes) {
#ifdef _WIN32
  // Windows always has a display; a program without a window has no screen resolution.
  const std::string null_command = "get_screen_resolution";
#else
  // No display: the refresh must then answer null rather than fail.
  const std::string null_command = "get_screen_refresh";
#endif
  struct Case {
    std::vector<std::string> arguments;
    const char* out;
    int exit_code;
  };
  const Case cases[] = {
      {{null_command}, "{\"ok\":null}\n", 0},
      {{null_command, "{\"unused\":[1,2]}"}, "{\"ok\":null}\n", 0},
      {{"get_refresh_rates", "{\"width\":1920}"},
       "{\"err\":\"invalid args `height` for command `get_refresh_rates`: command get_refresh_rates missing "
       "required key height\"}\n",
       1},
      {{"track_event", "{}"},
       "{\"err\":\"invalid args `event` for command `track_event`: command track_event missing required key "
       "event\"}\n",
       1},
      {{"no_such_command"}, "{\"err\":\"Command no_such_command not found\"}\n", 1},
      {{}, "", 2},
      {{"get_screen_refresh", "[1]"}, "", 2},
      {{"get_screen_refresh", "{"}, "", 2},
      {{"--cdn-base"}, "", 2},
      {{"--bogus", "x", "get_screen_refresh"}, "", 2},
      {{"get_screen_refresh", "{}", "extra"}, "", 2},
  };
  for (const Case& c : cases) {
    auto r = marloch::test::invoke(c.arguments, {.without_display = true});
    EXPECT_EQ(r.out, c.out) << joined(c.arguments);
    EXPECT_EQ(r.exit_code, c.exit_code) << joined(c.arguments);
  }
}

}  // namespace
