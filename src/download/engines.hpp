// The two download commands' engines: outdated patch files from the patch check's list, and the
// whole game client from the content server's client manifest. A cancelled download answers
// success like a finished one; only a failure gives an error text.
#pragma once
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "command/context.hpp"
#include "download/file_download.hpp"
#include "download/game_path.hpp"
#include "download/records.hpp"

namespace marloch::download {

std::expected<void, std::string> run_patch_download(command::Context& app, const DownloadOptions& options,
                                                    const GameFolder& game,
                                                    const std::vector<PatchFile>& files);

// `content_base` is the content server's base address, under which lies FullClient/manifest.json.
std::expected<void, std::string> run_client_download(command::Context& app, const DownloadOptions& options,
                                                     std::string_view content_base, const GameFolder& game);

}  // namespace marloch::download
