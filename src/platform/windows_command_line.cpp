#include "platform/windows_command_line.hpp"

namespace marloch::platform {

std::string quote_windows_argument(std::string_view argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos) {
    return std::string(argument);
  }
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count as escapes only before a quote.
    if (c == '"') quoted.append(backslashes + 1, '\\');
    quoted.append(backslashes, '\\');
    quoted += c;
    backslashes = 0;
  }
  // Before the closing quote too.
  quoted.append(backslashes * 2, '\\');
  quoted += '"';
  return quoted;
}

std::string windows_arguments(std::span<const std::string> arguments) {
  std::string line;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    if (i > 0) line += ' ';
    line += quote_windows_argument(arguments[i]);
  }
  return line;
}

std::string windows_command_line(std::string_view program, std::span<const std::string> arguments) {
  std::string line = "\"";
  line += program;
  line += '"';
  if (!arguments.empty()) line += ' ' + windows_arguments(arguments);
  return line;
}

std::vector<std::string> split_windows_command_line(std::string_view line) {
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  std::vector<std::string> words(1);
  std::size_t i = 0;
  // The program's own name knows neither escapes nor quotes inside.
  if (!line.empty() && line[0] == '"') {
    std::size_t end = line.find('"', 1);
    words[0] = line.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1);
    i = end == std::string_view::npos ? line.size() : end + 1;
  } else {
    while (i < line.size() && !blank(line[i])) ++i;
    words[0] = line.substr(0, i);
  }

  bool in_word = false;
  bool quoted = false;
  std::size_t backslashes = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (blank(c) && !quoted) {
      in_word = false;
      backslashes = 0;
      ++i;
      continue;
    }
    if (!in_word) {
      words.emplace_back();
      in_word = true;
    }
    std::string& word = words.back();
    if (c == '\\') {
      word += c;
      ++backslashes;
      ++i;
      continue;
    }
    if (c != '"') {
      word += c;
      backslashes = 0;
      ++i;
      continue;
    }
    // 2n backslashes and a quote: n backslashes and a quote that opens or closes; 2n+1: n and a
    // literal quote.
    word.resize(word.size() - backslashes / 2);
    int quotes = 0;  // quotes of the run that count, the opening one included
    if (backslashes % 2 == 1) {
      word.back() = '"';
      quotes = quoted ? 1 : 0;
    } else {
      quotes = quoted ? 2 : 1;
    }
    backslashes = 0;
    ++i;
    // In a run of quotes inside a quoted part, every third gives a literal quote; what is left over
    // says whether the part stays open.
    for (; i < line.size() && line[i] == '"'; ++i) {
      if (++quotes == 3) {
        word += '"';
        quotes = 0;
      }
    }
    quoted = quotes == 1;
  }
  return words;
}

}  // namespace marloch::platform
