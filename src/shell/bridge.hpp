// What every backend's page bridge shares: the script that the shell puts into its page before any of
// the page's own scripts run (`window.__marloch`, wrapped by the page's shell.js, the drag regions and
// the outgoing-link rule), the text of a call's answer, and the events on their way to the page.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "shell/app.hpp"

namespace marloch::shell {

// `transport` is JavaScript that defines `post(text)`, a Promise of the answer's text, over the
// backend's own messages (it may call `deliver(event, payload)`); `extra` runs after the rest.
std::string bridge_script(std::string_view transport, std::string_view extra = {});

// The text `post` resolves to: {"ok": RESULT} or {"err": TEXT}.
std::string reply_text(const Answer& answer);

// JSON for generated script: ASCII only, so U+2028 and U+2029 cannot end a line of it.
std::string script_json(const nlohmann::json& value);

// The page's event listeners by id; a new document starts with none. Main thread only.
class Listeners {
 public:
  std::int64_t add(std::string event);
  void remove(std::int64_t id) { by_id_.erase(id); }
  void clear() { by_id_.clear(); }
  bool listens(std::string_view event) const;

 private:
  std::map<std::int64_t, std::string> by_id_;
  std::int64_t next_ = 1;
};

// Events sent from any thread, kept in the order they were sent until the main thread delivers them.
class EventQueue {
 public:
  // `schedule` runs under the queue's lock when no delivery is pending yet: it arranges one.
  void push(std::string_view event, std::string payload_json, const std::function<void()>& schedule);
  // Everything sent so far, as [event, payload] pairs of the events that have a listener (a payload
  // that is not JSON is dropped); none when nothing is left. The next push schedules again;
  // `taken` runs under the lock.
  std::optional<nlohmann::json> take(const Listeners& listeners, const std::function<void()>& taken = {});
  // Runs `fn` under the queue's lock (to drop a scheduled delivery).
  void locked(const std::function<void()>& fn) {
    std::lock_guard lock(mutex_);
    fn();
  }

 private:
  std::mutex mutex_;
  std::deque<std::pair<std::string, std::string>> events_;
  bool pending_ = false;
};

}  // namespace marloch::shell
