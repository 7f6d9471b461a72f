// The shell's plugins that need the desktop, on Windows.
#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "shell/app.hpp"
#include "shell/backend.hpp"

namespace marloch::shell::win32 {

// One running instance per application data folder (a named mutex); a later start hands its command
// line and working folder to the running one over a named pipe, lets it take the foreground and ends
// with exit code 0 before any window exists.
std::unique_ptr<Plugin> single_instance_plugin(SecondInstanceCallback on_second_instance);
// The pipe the running instance of this data folder serves.
std::wstring single_instance_pipe_name(const std::filesystem::path& data_dir, std::string_view identifier);

// Opens http(s), mailto and tel addresses with ShellExecuteW.
std::unique_ptr<Plugin> opener_plugin();

// The system's folder picker (IFileOpenDialog).
std::unique_ptr<Plugin> dialog_plugin();

}  // namespace marloch::shell::win32
