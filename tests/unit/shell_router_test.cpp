/*
 * Tests Router. It parses one JSON message from the page and checks the command name and
 * arguments. A name the window grants goes to a plugin operation named area.op, and any other name
 * goes to a plain command handler. The reply callback must fire exactly once. The fixture
 * registers DemoPlugin and a window named main with three granted names. serve builds a fresh
 * Router for each message and collects every answer as text prefixed ok or err.
 */
#include "shell/router.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "support/headless_app.hpp"

namespace marloch::shell {
namespace {

// Area "demo": "ping" answers "pong", everything else is not its operation.
class DemoPlugin final : public Plugin {
 public:
  std::string_view area() const override { return "demo"; }
  InitResult init(AppHandle&, const AppContext&) override { return std::nullopt; }
  // Returning false tells the router that the operation is not this plugin's.
  bool call(AppHandle&, std::string_view op, const nlohmann::json&, Responder& respond) override {
    if (op != "ping") return false;
    respond(std::string("\"pong\""));
    return true;
  }
};

std::string shown(const Answer& a) {
  return a ? "ok " + *a : "err " + a.error();
}

class RouterTest : public ::testing::Test {
 protected:
  RouterTest() {
    plugins_.push_back(std::make_unique<DemoPlugin>());
    window_.label = "main";
    // demo.missing and other.ping are granted, but no plugin answers them, so they reach the
    // not-found path instead of the permission check.
    window_.granted = {"demo.ping", "demo.missing", "other.ping"};
  }

  // Every answer the message got.
  std::vector<std::string> serve(std::string_view message, CommandHandler handler) {
    std::vector<std::string> answers;
    Router router(app_, plugins_, std::move(handler), window_);
    router.serve(message, [&](Answer a) { answers.push_back(shown(a)); });
    return answers;
  }

  // Plain handler that claims only echo and answers with its arguments as JSON text.
  static bool echo(AppHandle&, PageCall call) {
    if (call.name != "echo") return false;
    call.respond(call.args.dump());
    return true;
  }

  test::HeadlessApp app_{"/nonexistent"};
  std::vector<std::unique_ptr<Plugin>> plugins_;
  WindowConfig window_;
};

TEST_F(RouterTest, EveryMessageGetsExactlyOneAnswer) {
  struct Case {
    std::string message;
    std::string answer;
  };
  // The cases show the order of checks. The message must be an object with a string cmd. Args must
  // be an object, or absent or null, which become {}. A dotted name must be granted to the window
  // before any plugin is asked. A plain name the handler refuses gets a command-not-found error.
  const Case cases[] = {
      {"not json", "err malformed message from the page: not a JSON object"},
      {"[\"echo\"]", "err malformed message from the page: not a JSON object"},
      {"{\"args\":{}}", "err malformed message from the page: no command name"},
      {"{\"cmd\":7}", "err malformed message from the page: no command name"},
      {"{\"cmd\":\"echo\",\"args\":[1]}",
       "err malformed message from the page: the arguments are not a JSON object"},
      {"{\"cmd\":\"echo\",\"args\":{\"gameDir\":\"C:\\\\WoW\"}}", "ok {\"gameDir\":\"C:\\\\WoW\"}"},
      {"{\"cmd\":\"echo\"}", "ok {}"},
      {"{\"cmd\":\"echo\",\"args\":null}", "ok {}"},
      {"{\"cmd\":\"launch_game\"}", "err Command launch_game not found"},
      {"{\"cmd\":\"demo.ping\"}", "ok \"pong\""},
      {"{\"cmd\":\"demo.secret\"}", "err demo.secret is not allowed in window \"main\""},
      {"{\"cmd\":\"window.set_focus\"}", "err window.set_focus is not allowed in window \"main\""},
      {"{\"cmd\":\"demo.missing\"}", "err Shell operation demo.missing not found"},
      {"{\"cmd\":\"other.ping\"}", "err Shell operation other.ping not found"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(serve(c.message, echo), std::vector<std::string>{c.answer}) << c.message;
  }
}

// Code below the router walks argument trees by recursion, so an argument nested deeper than the
// limit must never reach it; the call is refused naming the argument.
TEST_F(RouterTest, ArgumentsNestedTooDeeplyAreRefusedByTheirKey) {
  // Puts depth nested arrays under gameDir; for example, depth 2 gives [[]].
  auto message = [](std::string_view cmd, std::size_t depth) {
    return fmt::format(R"({{"cmd":"{}","args":{{"rid":1,"gameDir":{}{}}}}})", cmd, std::string(depth, '['),
                       std::string(depth, ']'));
  };
  auto refused = [](std::string_view cmd) {
    return fmt::format("err invalid args `gameDir` for command `{}`: nesting deeper than 512 levels", cmd);
  };
  // 512 levels pass through unchanged, while 513 and more are refused by key, plugin calls
  // included. A NUL inside the message makes it malformed instead of cutting it short.
  EXPECT_EQ(serve(message("echo", 512), echo),
            std::vector<std::string>{"ok " + nlohmann::json::parse(message("echo", 512))["args"].dump()});
  EXPECT_EQ(serve(message("echo", 513), echo), std::vector<std::string>{refused("echo")});
  EXPECT_EQ(serve(message("echo", 100'000), echo), std::vector<std::string>{refused("echo")});
  EXPECT_EQ(serve(message("demo.ping", 100'000), echo), std::vector<std::string>{refused("demo.ping")});
  EXPECT_EQ(serve(std::string("{\"cmd\":\"echo\"}\0{", 15), echo),
            std::vector<std::string>{"err malformed message from the page: not a JSON object"});
}

TEST_F(RouterTest, ACallDroppedUnansweredStillGetsAnErrorAndASecondAnswerIsIgnored) {
  // A handler that claims the call without answering still yields one error, a second answer is
  // dropped, and an exception becomes "name failed: message".
  EXPECT_EQ(serve("{\"cmd\":\"x\"}", [](AppHandle&, PageCall) { return true; }),
            std::vector<std::string>{"err the call ended without an answer"});
  EXPECT_EQ(serve("{\"cmd\":\"x\"}",
                  [](AppHandle&, PageCall call) {
                    call.respond(std::string("1"));
                    call.respond(std::string("2"));
                    return true;
                  }),
            std::vector<std::string>{"ok 1"});
  EXPECT_EQ(serve("{\"cmd\":\"x\"}",
                  [](AppHandle&, PageCall) -> bool { throw std::runtime_error("out of memory"); }),
            std::vector<std::string>{"err x failed: out of memory"});
  // A handler that answers from another thread later.
  std::vector<std::string> answers;
  std::thread worker;
  {
    Router router(
        app_, plugins_,
        [&](AppHandle&, PageCall call) {
          // The responder is copied into the thread and called after the router has gone out of
          // scope; its single answer still arrives.
          worker = std::thread([respond = call.respond] { respond(std::string("\"late\"")); });
          return true;
        },
        window_);
    router.serve("{\"cmd\":\"slow\"}", [&](Answer a) { answers.push_back(shown(a)); });
  }
  worker.join();
  EXPECT_EQ(answers, std::vector<std::string>{"ok \"late\""});
}

}  // namespace
}  // namespace marloch::shell
