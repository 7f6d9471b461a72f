// The command line of a Windows program: how CreateProcessW receives the arguments as one text and
// how the program splits it again. UTF-8 here; the wide form is made only at the system call.
#pragma once
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace marloch::platform {

// One argument as CommandLineToArgvW and the Microsoft C runtime read it back whole: as it is when
// it is not empty and holds no blank, tab, line feed, vertical tab or quote; otherwise in quotes,
// with each quote escaped and the backslashes before a quote or the closing quote doubled.
std::string quote_windows_argument(std::string_view argument);

// The arguments quoted one by one, one blank apart: the parameters ShellExecuteExW takes.
std::string windows_arguments(std::span<const std::string> arguments);

// The command line CreateProcessW takes: the program in quotes (the first word is read up to the
// next quote, without escapes, and a Windows path holds no quote), then each argument quoted, one
// blank apart. A NUL would end the line early: the caller refuses such text.
std::string windows_command_line(std::string_view program, std::span<const std::string> arguments);

// The words of a command line by CommandLineToArgvW's rules; the first is the program, read up to
// the next quote when it begins with one, else up to the next blank or tab. An empty line gives one
// empty program name (CommandLineToArgvW would put our own path there).
std::vector<std::string> split_windows_command_line(std::string_view command_line);

}  // namespace marloch::platform
