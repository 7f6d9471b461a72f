// The Windows command line against the system itself: our splitting against CommandLineToArgvW,
// and a real child started by CreateProcessW with our quoting receiving exactly its arguments.
#include <windows.h>
// After windows.h:
#include <shellapi.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/windows_command_line.hpp"

namespace marloch::platform {
namespace {

std::wstring wide(std::string_view text) {
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length);
  return out;
}

std::string utf8(std::wstring_view text) {
  const int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
  std::string out(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length, nullptr,
                      nullptr);
  return out;
}

std::string show(const std::vector<std::string>& words) {
  std::string text;
  for (const auto& w : words) text += "[" + w + "]";
  return text;
}

std::vector<std::string> system_split(std::string_view line) {
  int count = 0;
  const std::wstring text = wide(line);
  wchar_t** words = CommandLineToArgvW(text.c_str(), &count);
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(utf8(words[i]));
  LocalFree(words);
  return out;
}

TEST(WindowsCommandLine, SplitsAsCommandLineToArgvWDoes) {
  // Every line of up to seven of the characters that matter (an empty line would give our own
  // path), and a few with text beyond ASCII.
  const std::string alphabet = "a \t\\\"";
  std::vector<std::string> lines{""};
  for (std::size_t from = 0, length = 0; length < 7; ++length) {
    const std::size_t to = lines.size();
    for (std::size_t i = from; i < to; ++i) {
      for (char c : alphabet) lines.push_back(lines[i] + c);
    }
    from = to;
  }
  lines.erase(lines.begin());
  lines.insert(lines.end(), {"\"C:\\Zoë\\x.exe\" \"a ✓\"\\\"b\" c\\\\\"\"\"d", "x é\\\\\"ü \"\"\"\"\" 𝄞"});
  for (const std::string& line : lines) {
    ASSERT_EQ(show(split_windows_command_line(line)), show(system_split(line))) << line;
  }
}

class ChildProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t own[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nullptr, own, MAX_PATH), 0u);
    wchar_t temp[MAX_PATH];
    ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
    // The child lies in a folder whose name needs quoting and is not ASCII.
    folder_ = std::filesystem::path(temp) / (L"Zoë Ünal " + std::to_wstring(GetCurrentProcessId()));
    std::filesystem::create_directories(folder_);
    child_ = folder_ / L"print arguments.exe";
    std::filesystem::copy_file(std::filesystem::path(own).parent_path() / L"marloch-print-arguments.exe",
                               child_, std::filesystem::copy_options::overwrite_existing);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }

  // Starts the child as the launcher starts its programs and answers what it wrote: the command line
  // it received, then the arguments as its C runtime split them.
  std::vector<std::string> run(const std::vector<std::string>& arguments) {
    const std::filesystem::path output = folder_ / L"output.bin";
    std::vector<std::string> all{utf8(output.native())};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::wstring line = wide(windows_command_line(utf8(child_.native()), all));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(child_.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
      ADD_FAILURE() << "CreateProcessW failed: " << GetLastError();
      return {};
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    EXPECT_EQ(code, 0u);
    HANDLE file =
        CreateFileW(output.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    std::string bytes(1 << 16, '\0');
    DWORD read = 0;
    ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
    CloseHandle(file);
    bytes.resize(read);
    std::vector<std::string> words;
    for (std::size_t at = 0; at < bytes.size();) {
      const std::size_t end = bytes.find('\0', at);
      words.push_back(bytes.substr(at, end - at));
      at = end + 1;
    }
    return words;
  }

  std::filesystem::path folder_, child_;
};

TEST_F(ChildProcess, ReceivesEachArgumentWhole) {
  const std::vector<std::vector<std::string>> lists = {
      {},
      {"-realmlist", "logon.example.org", "-windowed"},
      {"--exe", "C:\\Program Files\\Marloch Launcher\\marloch-launcher.exe", "--current-version", "1.0.94",
       "--new-version", ""},
      {"", "a b", "\t", "\"", "\\", "\\\\\"", "trailing\\", "C:\\Zoë Ünal\\Spiele\\",
       "say \"hi\" \\\"there\\\"", "✓ 𝄞 日本語", "a\\\\b\\", "\"\"\""},
  };
  for (const auto& arguments : lists) {
    const auto words = run(arguments);
    ASSERT_FALSE(words.empty());
    // What the update helper reads: the command line by our own splitting, after program and file.
    std::vector<std::string> split = split_windows_command_line(words[0]);
    ASSERT_GE(split.size(), 2u);
    split.erase(split.begin(), split.begin() + 2);
    EXPECT_EQ(show(split), show(arguments));
    // What a program built with the Microsoft C runtime (the game) reads.
    EXPECT_EQ(show({words.begin() + 1, words.end()}), show(arguments));
  }
}

}  // namespace
}  // namespace marloch::platform
