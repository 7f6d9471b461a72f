// The launcher's own update: the installer download and the hand-over to the update helper.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "command/context.hpp"
#include "command/page_call.hpp"
#include "net/client.hpp"
#include "settings/settings.hpp"

namespace marloch::lib {

// Payload of "updater-progress".
struct UpdaterProgress {
  std::uint64_t bytes = 0;
  std::uint64_t total_bytes = 0;  // the announced length, 0 when there is none
  float speed_mbs = 0;
};

std::string to_json(const UpdaterProgress& p);

// Streams the installer at `url` to the pending installer file (created only once the server has
// answered with success) and answers that file's path. A server that stops answering ends it once
// a time-out passes, as any other failure to receive does.
command::Answer download_update(const Settings& settings, const net::Timeouts& timeouts,
                                command::Context& app, const std::string& url);

// Starts the update helper beside our own program and asks the application to exit with code 0.
command::Answer launch_update(const Settings& settings, command::Context& app,
                              const std::string& new_version);

}  // namespace marloch::lib
