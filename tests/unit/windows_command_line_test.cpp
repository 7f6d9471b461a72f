// The Windows command line: quoting for CreateProcessW and CommandLineToArgvW's splitting.
#include "platform/windows_command_line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace marloch::platform {
namespace {

// Brackets each word so empty words and blanks show, and lets a whole list be compared as one
// string with a readable failure.
std::string show(const std::vector<std::string>& words) {
  std::string text;
  for (const auto& w : words) text += "[" + w + "]";
  return text;
}

// An argument is quoted only when it is empty or holds a blank, tab, newline or quote. Inside
// quotes, n backslashes before a quote become 2n+1, so a\"b becomes "a\\\"b". A trailing backslash
// is doubled before the closing quote, as in the Program Files case.
TEST(WindowsCommandLine, QuotesOnlyWhatNeedsIt) {
  struct Case {
    std::string_view argument, quoted;
  };
  const Case cases[] = {
      {"1.0.95", "1.0.95"},
      {"C:\\Games\\WoW\\", "C:\\Games\\WoW\\"},  // no quote follows, so the backslashes stay single
      {"", "\"\""},
      {"C:\\Program Files\\Marloch\\", "\"C:\\Program Files\\Marloch\\\\\""},
      {"a\tb", "\"a\tb\""},
      {"a\nb", "\"a\nb\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a\\\"b", "\"a\\\\\\\"b\""},
      {"\\\\", "\\\\"},
      {"\\\\ ", "\"\\\\ \""},
      {"\\ \\", "\"\\ \\\\\""},
      {"Ünïcødé ✓", "\"Ünïcødé ✓\""},
  };
  for (const Case& c : cases) EXPECT_EQ(quote_windows_argument(c.argument), c.quoted) << c.argument;
}

// After the program name, 2n backslashes before a quote give n and the quote toggles quoting,
// while 2n+1 give n and a literal quote. Backslashes not before a quote stay as written. Inside
// quotes, a doubled quote gives a literal quote and closes the quoted part, so "a""b c" splits
// into a"b and c.
TEST(WindowsCommandLine, SplitsAsCommandLineToArgvW) {
  struct Case {
    std::string_view line;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"", {""}},
      {"prog", {"prog"}},
      {"\"C:\\Program Files\\x.exe\" a b", {"C:\\Program Files\\x.exe", "a", "b"}},
      // The program's name takes no escapes and ends at the next quote, or at a blank.
      {"C:\\a\\\"b c", {"C:\\a\\\"b", "c"}},
      {"\"C:\\a\\\"b c", {"C:\\a\\", "b", "c"}},
      {"\"prog\"arg", {"prog", "arg"}},
      {"\"unclosed prog", {"unclosed prog"}},
      {" a b", {"", "a", "b"}},
      {"p \t a\t\tb  ", {"p", "a", "b"}},
      {"p \"abc\" d e", {"p", "abc", "d", "e"}},
      {"p a\\\\\\b d\"e f\"g h", {"p", "a\\\\\\b", "de fg", "h"}},
      {"p a\\\\\\\"b c d", {"p", "a\\\"b", "c", "d"}},
      {"p a\\\\\\\\\"b c\" d e", {"p", "a\\\\b c", "d", "e"}},
      {"p \"\" \"\"\"\"", {"p", "", "\""}},
      {"p \"a\"\"b c\"", {"p", "a\"b", "c"}},
      {"p \"a\"\"\"b c\"", {"p", "a\"b c"}},
      {"p \"unclosed arg", {"p", "unclosed arg"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(show(split_windows_command_line(c.line)), show(c.words)) << c.line;
  }
}

TEST(WindowsCommandLine, EveryArgumentComesBackWhole) {
  const std::string program = "C:\\Program Files\\Marloch Launcher\\marloch-updater.exe";
  const std::vector<std::vector<std::string>> lists = {
      {},
      {"--exe", "C:\\Program Files\\Marloch Launcher\\marloch-launcher.exe", "--current-version", "1.0.94",
       "--new-version", ""},
      {"", "", ""},
      {"C:\\Users\\Zoë Ünal\\AppData\\Local\\", "\\\\server\\share\\", "\\\"", "\"\"", "\" \""},
      {"-realmlist", "logon.example.org", "-windowed"},
  };
  for (const auto& arguments : lists) {
    std::vector<std::string> expected{program};
    expected.insert(expected.end(), arguments.begin(), arguments.end());
    const std::string line = windows_command_line(program, arguments);
    EXPECT_EQ(show(split_windows_command_line(line)), show(expected)) << line;
    // ShellExecuteExW puts the program in front of the parameters itself.
    const std::string parameters = windows_arguments(arguments);
    EXPECT_EQ(show(split_windows_command_line("\"" + program + "\" " + parameters)), show(expected))
        << parameters;
  }
  EXPECT_EQ(windows_arguments(std::vector<std::string>{"/S"}), "/S");
  // Every text of up to six of the characters that matter, between two others.
  const std::string alphabet = "a \t\\\"";
  std::vector<std::string> texts{""};
  // Each pass appends one character to every text of the previous length, with [from, to) marking
  // those texts. So 1 + 5 + 25 + … + 15625 = 19531 texts of up to six characters are made.
  for (std::size_t from = 0, length = 0; length < 6; ++length) {
    const std::size_t to = texts.size();
    for (std::size_t i = from; i < to; ++i) {
      for (char c : alphabet) texts.push_back(texts[i] + c);
    }
    from = to;
  }
  for (const std::string& text : texts) {
    // The neighbours' trailing backslashes test backslashes that end up next to a separating blank
    // or a closing quote.
    const std::vector<std::string> arguments{"x\\", text, "\\"};
    const auto words = split_windows_command_line(windows_command_line(program, arguments));
    // ASSERT stops at the first failing text instead of reporting thousands.
    ASSERT_EQ(show(words), show({program, "x\\", text, "\\"})) << text;
  }
}

}  // namespace
}  // namespace marloch::platform
