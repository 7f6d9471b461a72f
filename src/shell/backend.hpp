// The backend that the build chose (gtk/ on Linux, win32/ on Windows): the event loop and the
// plugins that need the desktop. Each backend defines these; nothing here names a toolkit.
#pragma once
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/app.hpp"

namespace marloch::shell {

// Builds the application, runs it, and returns its exit code or the error that stopped it.
// `app_data_dir` is where stores and caches live.
std::expected<int, std::string> run_app(AppBuilder builder, AppContext context,
                                        std::filesystem::path app_data_dir);

// Called in the running instance, on the main thread, with the command line and the working
// folder of a later start of the same application.
using SecondInstanceCallback =
    std::function<void(AppHandle& app, std::vector<std::string> args, std::string cwd)>;

// One running instance per application data folder: a later start hands over its command line and
// working folder and ends with exit code 0 before its window exists.
std::unique_ptr<Plugin> single_instance_plugin(SecondInstanceCallback on_second_instance);
// Opens http(s), mailto and tel addresses with the desktop's default handler.
std::unique_ptr<Plugin> url_opener_plugin();
// The native folder picker.
std::unique_ptr<Plugin> folder_dialog_plugin();

}  // namespace marloch::shell
