// marloch-invoke: runs one launcher command through the real dispatcher without a window.
//
//   marloch-invoke [--cdn-base URL] [--app-data DIR] [--ca-file PEM] COMMAND [JSON-ARGS]
//
// Prints every event as one line {"event":NAME,"payload":...} when it is sent, then one line
// {"ok":RESULT} or {"err":TEXT}. Exit 0 on ok, 1 on err, 2 on a usage error; a command that asks
// the application to exit ends the program with that code after its answer.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

#include "command/headless.hpp"
#include "json/document.hpp"
#include "json/writer.hpp"
#include "lib/commands.hpp"
#include "platform/known_folders.hpp"
#include "platform/own_executable.hpp"
#include "platform/utf8_path.hpp"

namespace {

using namespace marloch;

constexpr std::string_view usage =
    "usage: marloch-invoke [--cdn-base URL] [--app-data DIR] [--ca-file PEM] COMMAND [JSON-ARGS]\n";

int usage_error(std::string_view why) {
  std::fprintf(stderr, "marloch-invoke: %.*s\n%.*s", static_cast<int>(why.size()), why.data(),
               static_cast<int>(usage.size()), usage.data());
  return 2;
}

// Standard output, written by a thread of its own in batches: a line waits at most a millisecond for
// the lines that follow it, so a burst of events (a patch check sends one per file) costs a few
// writes instead of one each.
class LineOutput {
 public:
  LineOutput() : writer_([this] { write_batches(); }) {}

  void print(std::string_view line) {
    append([line](std::string& pending) { pending += line; });
  }

  // {"event":NAME,"payload":PAYLOAD}, written straight into what is pending: a patch check sends
  // one event per manifest entry.
  void print_event(std::string_view event, std::string_view payload) {
    append([event, payload](std::string& pending) {
      pending += R"({"event":)";
      json::append_quoted(pending, event);
      pending += R"(,"payload":)";
      pending += payload;
      pending += '}';
    });
  }

  // Writes what is pending; nothing may be printed afterwards.
  void finish() {
    {
      std::lock_guard lock(mutex_);
      finished_ = true;
    }
    wake_.notify_one();
    writer_.join();
  }

 private:
  // Adds one line that `write` appends.
  template <class Write>
  void append(Write write) {
    bool first;
    {
      std::lock_guard lock(mutex_);
      first = pending_.empty();
      write(pending_);
      pending_ += '\n';
    }
    if (first) wake_.notify_one();
  }

  void write_batches() {
    std::string batch;
    std::unique_lock lock(mutex_);
    while (true) {
      wake_.wait(lock, [this] { return finished_ || !pending_.empty(); });
      if (pending_.empty()) return;
      // Not beyond the last line, which would only hold up the end of the program.
      wake_.wait_for(lock, std::chrono::milliseconds(1), [this] { return finished_; });
      batch.swap(pending_);
      lock.unlock();
      std::fwrite(batch.data(), 1, batch.size(), stdout);
      std::fflush(stdout);
      batch.clear();
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::string pending_;
  bool finished_ = false;
  std::thread writer_;  // last, so that it starts after the rest
};

}  // namespace

int main(int raw_argc, char** raw_argv) {
  // UTF-8 on every system (on Windows argv went through the ANSI code page).
  const std::vector<std::string> argv = platform::own_arguments(raw_argc, raw_argv);
  const std::size_t argc = argv.size();
  Settings settings = built_in_settings();
  std::optional<std::filesystem::path> app_data;
  std::size_t i = 0;
  for (; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (!arg.starts_with("--")) break;
    if (i + 1 >= argc) return usage_error(std::string(arg) + " needs a value");
    if (arg == "--cdn-base") {
      settings.content_base = argv[++i];
    } else if (arg == "--app-data") {
      app_data = platform::path_from_utf8(argv[++i]);
    } else if (arg == "--ca-file") {
      settings.ca_file = platform::path_from_utf8(argv[++i]);
    } else {
      return usage_error("unknown option " + std::string(arg));
    }
  }
  if (i >= argc) return usage_error("no command given");
  std::string name = argv[i++];
  nlohmann::json args = nlohmann::json::object();
  if (i < argc) {
    auto parsed = json::parse_document(argv[i++]);
    if (!parsed) return usage_error("JSON-ARGS: " + parsed.error());
    if (!parsed->is_object()) return usage_error("JSON-ARGS must be one JSON object");
    args = std::move(*parsed);
  }
  if (i < argc) return usage_error("unexpected argument " + argv[i]);

  LineOutput output;
  command::HeadlessContext context(
      app_data.value_or(platform::app_data_dir(settings.identifier)),
      [&output](std::string_view event, const std::string& payload) { output.print_event(event, payload); });

  std::promise<command::Answer> answered;
  auto answer = answered.get_future();
  lib::CommandEnv env{settings, &context, platform::system_display_modes()};
  auto respond = [&answered](command::Answer a) { answered.set_value(std::move(a)); };
  if (!lib::dispatch_command(env, command::PageCall{name, std::move(args), respond})) {
    respond(std::unexpected(command::command_not_found(name)));
  }

  command::Answer result = answer.get();
  json::Writer w;
  if (result) {
    w.begin_object().key("ok").raw(*result).end_object();
  } else {
    w.begin_object().key("err").text(result.error()).end_object();
  }
  output.print(w.str());
  output.finish();
  // Task threads may still be winding down; leave without running static destructors under them.
  std::_Exit(context.requested_exit().value_or(result ? 0 : 1));
}
