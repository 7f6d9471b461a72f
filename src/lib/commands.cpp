/*
 * Maps each page call name to a body and to how that body runs; the body reads the call's JSON
 * arguments and answers with JSON text or an error. dispatch_command scans the table for the name
 * and wraps the body with a copy of the environment. It then answers at once, starts the body as a
 * task, or runs the body now and hands only its answer to a task. Bodies that succeed with nothing
 * to say answer null through null_or_error. Pause, resume and cancel act on the downloads held by
 * the shared context.
 */
#include "lib/commands.hpp"

#include <array>

#include <fmt/format.h>

#include "command/tasks.hpp"
#include "download/engines.hpp"
#include "download/patch_check.hpp"
#include "download/records.hpp"
#include "json/writer.hpp"
#include "lib/game_folder.hpp"
#include "lib/game_settings.hpp"
#include "lib/game_start.hpp"
#include "lib/launcher_version.hpp"
#include "lib/news.hpp"
#include "lib/screen.hpp"
#include "lib/self_update.hpp"

namespace marloch::lib {
namespace {

using command::Answer;
using command::Args;

constexpr std::string_view null_json = "null";

// A body that answers nothing on success.
Answer null_or_error(std::expected<void, std::string> done) {
  // A failure passes its text on unchanged; success becomes the JSON text null.
  if (!done) return std::unexpected(std::move(done.error()));
  return std::string(null_json);
}

// Every command that takes the game folder takes it as "gameDir".
json::Read<download::GameFolder> read_game_folder(const nlohmann::json& value) {
  // The folder comes from the value as read_text reads it, and a value it refuses ends the command
  // with its error.
  MARLOCH_TRY(text, json::read_text(value));
  return download::GameFolder(std::move(*text));
}

// Each body reads its arguments in table order with MARLOCH_TRY, which stops at the first one that
// cannot be read. Every request runs under the product's time-outs (net::Timeouts{}).

Answer launch_game(const CommandEnv& env, const Args& a) {
  MARLOCH_TRY(game, a.required("gameDir", read_game_folder));
  MARLOCH_TRY(launch_mode, a.text("launchMode"));
  MARLOCH_TRY(resolution, a.text("resolution"));
  MARLOCH_TRY(refresh, a.u32("refresh"));
  return null_or_error(lib::launch_game(env.settings, *game, *launch_mode, *resolution, *refresh));
}

Answer detect_game_dir(const CommandEnv&, const Args& a) {
  MARLOCH_TRY(game, a.required("gameDir", read_game_folder));
  // Once the folder argument is read this cannot fail, because the status is always answered as
  // its JSON object.
  return game_dir_status_json(lib::detect_game_dir(*game));
}

Answer write_marloch_lock(const CommandEnv& env, const Args& a) {
  MARLOCH_TRY(game, a.required("gameDir", read_game_folder));
  return null_or_error(lib::write_marloch_lock(env.settings, *game));
}

Answer ensure_config_wtf(const CommandEnv& env, const Args& a) {
  MARLOCH_TRY(game, a.required("gameDir", read_game_folder));
  // With empty display choices only the connection settings change; when there is no Config.wtf
  // yet, the first-start defaults and gxWindow 1 are added too.
  return null_or_error(write_config_wtf(env.settings, *game, {}));
}

Answer get_screen_resolution(const CommandEnv& env, const Args&) {
  // Without a context, no resolution is asked for and the answer is null; a found resolution is
  // answered as a quoted JSON string.
  auto resolution = env.context ? lib::get_screen_resolution(*env.context) : std::nullopt;
  return resolution ? json::quoted(*resolution) : std::string(null_json);
}

Answer get_refresh_rates(const CommandEnv& env, const Args& a) {
  MARLOCH_TRY(width, a.u32("width"));
  MARLOCH_TRY(height, a.u32("height"));
  json::Writer out;
  out.begin_array();
  // This answers a JSON array of numbers, such as [60,75,144], in the order get_refresh_rates
  // gives them.
  for (std::uint32_t rate : lib::get_refresh_rates(*env.display, *width, *height)) out.u64(rate);
  out.end_array();
  return out.take();
}

// The rate of the display's current mode; 0 and 1 are how displays report "the hardware default".
Answer get_screen_refresh(const CommandEnv& env, const Args&) {
  auto mode = env.display->current();
  // A mode reporting 60 answers the bare number 60; no mode, or a rate of 0 or 1, answers null.
  if (mode && mode->refresh_hz >= 2) return std::to_string(mode->refresh_hz);
  return std::string(null_json);
}

Answer fetch_news(const CommandEnv& env, const Args&) {
  return lib::fetch_news(env.settings, {});
}

Answer track_event(const CommandEnv&, const Args& a) {
  MARLOCH_TRY(event, a.text("event"));
  MARLOCH_TRY(detail, a.optional_text("detail"));
  return std::string(null_json);
}

Answer check_launcher_update(const CommandEnv& env, const Args&) {
  return lib::check_launcher_update(env.settings, {});
}

Answer download_update(const CommandEnv& env, const Args& a) {
  MARLOCH_TRY(url, a.text("url"));
  return lib::download_update(env.settings, {}, *env.context, *url);
}

Answer launch_update(const CommandEnv& env, const Args& a) {
  MARLOCH_TRY(new_version, a.text("newVersion"));
  return lib::launch_update(env.settings, *env.context, *new_version);
}

Answer check_updates(const CommandEnv& env, const Args& a) {
  MARLOCH_TRY(game, a.required("gameDir", read_game_folder));
  auto result = download::check_updates(*env.context, env.settings, *game);
  // An error from the check is passed on as it is; a result is turned into its JSON text by
  // download::to_json.
  if (!result) return std::unexpected(std::move(result.error()));
  return download::to_json(*result);
}

Answer download_updates(const CommandEnv& env, const Args& a) {
  MARLOCH_TRY(game, a.required("gameDir", read_game_folder));
  MARLOCH_TRY(files, a.required("files", download::read_patch_files));
  return null_or_error(download::run_patch_download(*env.context, {env.settings.ca_file, {}}, *game, *files));
}

Answer download_full_client(const CommandEnv& env, const Args& a) {
  MARLOCH_TRY(game, a.required("gameDir", read_game_folder));
  return null_or_error(download::run_client_download(*env.context, {env.settings.ca_file, {}},
                                                     env.settings.content_base, *game));
}

Answer pause_download(const CommandEnv& env, const Args&) {
  env.context->downloads().pause();
  return std::string(null_json);
}
Answer resume_download(const CommandEnv& env, const Args&) {
  env.context->downloads().resume();
  return std::string(null_json);
}
Answer cancel_download(const CommandEnv& env, const Args&) {
  env.context->downloads().cancel();
  return std::string(null_json);
}

enum class Kind {
  inline_call,
  task,
  // A task whose body runs at dispatch, on the dispatcher's thread, so that its effect keeps the order
  // of the calls (a pause at once followed by a resume must not end paused); only its answer comes
  // from its task.
  ordered_task,
};

// One table row holds the call name it answers, how dispatch runs it, and the body that reads the
// arguments and builds the answer.
struct Command {
  std::string_view name;
  Kind kind;
  Answer (*body)(const CommandEnv&, const Args&);
};

// Looked up by a linear scan in this order, where the first row with a matching name wins.
constexpr std::array commands = {
    Command{"launch_game", Kind::inline_call, launch_game},
    Command{"detect_game_dir", Kind::inline_call, detect_game_dir},
    Command{"write_marloch_lock", Kind::inline_call, write_marloch_lock},
    Command{"ensure_config_wtf", Kind::inline_call, ensure_config_wtf},
    Command{"get_screen_resolution", Kind::inline_call, get_screen_resolution},
    Command{"get_refresh_rates", Kind::inline_call, get_refresh_rates},
    Command{"get_screen_refresh", Kind::inline_call, get_screen_refresh},
    Command{"fetch_news", Kind::task, fetch_news},
    Command{"track_event", Kind::task, track_event},
    Command{"check_launcher_update", Kind::task, check_launcher_update},
    Command{"download_update", Kind::task, download_update},
    Command{"launch_update", Kind::task, launch_update},
    Command{"check_updates", Kind::task, check_updates},
    Command{"download_updates", Kind::task, download_updates},
    Command{"download_full_client", Kind::task, download_full_client},
    Command{"pause_download", Kind::ordered_task, pause_download},
    Command{"resume_download", Kind::ordered_task, resume_download},
    Command{"cancel_download", Kind::ordered_task, cancel_download},
};

}  // namespace

bool dispatch_command(const CommandEnv& env, command::PageCall call) {
  for (const Command& entry : commands) {
    if (entry.name != call.name) continue;
    // entry is captured by reference, which holds because it lives in the static table. env is
    // copied, so a task that runs after this call returns still has its settings, context and
    // display.
    command::Body body = [&entry, env](const command::PageCall& c) {
      return entry.body(env, Args(entry.name, c.args));
    };
    if (entry.kind == Kind::inline_call) {
      command::answer(call, body);
    } else if (entry.kind == Kind::task) {
      command::start_task(std::move(call), std::move(body));
    } else {
      // The body runs here and now, and the task only hands back the stored answer, whatever page
      // call it is given.
      command::start_task(std::move(call), [done = body(call)](const command::PageCall&) { return done; });
    }
    return true;
  }
  return false;
}

}  // namespace marloch::lib
