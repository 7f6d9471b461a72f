// How a command's body answers its call, inline or as a task: a body that throws is answered with
// an error text, and the process goes on.
#include "command/tasks.hpp"

#include <filesystem>
#include <future>
#include <stdexcept>

#include <gtest/gtest.h>

namespace marloch::command {
namespace {

// Calls `serve` with a call named `name` and waits for its one answer.
Answer answer_of(const std::string& name, const std::function<void(PageCall)>& serve) {
  auto promise = std::make_shared<std::promise<Answer>>();
  auto answered = promise->get_future();
  serve(PageCall{name, nlohmann::json::object(), [promise](Answer a) { promise->set_value(std::move(a)); }});
  EXPECT_EQ(answered.wait_for(std::chrono::seconds(30)), std::future_status::ready) << name;
  return answered.get();
}

TEST(Tasks, ABodyThatThrowsIsAnsweredWithAnErrorTextInlineAndAsATask) {
  const std::string missing = (std::filesystem::path(::testing::TempDir()) / "no such file").string();
  const std::string missing_what = [&] {
    try {
      (void)std::filesystem::file_size(missing);
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
    return std::string();
  }();
  struct Case {
    const char* what;
    Body body;
    std::string answer;
  };
  const Case cases[] = {
      {"runtime error", [](const PageCall&) -> Answer { throw std::runtime_error("out of memory"); },
       "check_updates failed: out of memory"},
      {"file system error",
       [&](const PageCall&) { return std::to_string(std::filesystem::file_size(missing)); },
       "check_updates failed: " + missing_what},
      {"no throw", [](const PageCall& call) -> Answer { return "\"" + call.name + "\""; },
       "\"check_updates\""},
  };
  for (const Case& c : cases) {
    Answer inline_answer = answer_of("check_updates", [&](PageCall call) { answer(call, c.body); });
    Answer task_answer =
        answer_of("check_updates", [&](PageCall call) { start_task(std::move(call), c.body); });
    for (const Answer& a : {inline_answer, task_answer}) {
      EXPECT_EQ(a ? *a : a.error(), c.answer) << c.what;
      EXPECT_EQ(a.has_value(), std::string_view(c.what) == "no throw") << c.what;
    }
  }
}

}  // namespace
}  // namespace marloch::command
