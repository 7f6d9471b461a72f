/*
 * Builds the script injected into each page and the JSON the page and the native side exchange.
 * bridge_script wraps a backend transport, the shared code and extra code in one function. invoke
 * sends {cmd, args} and reads back the {ok} or {err} that reply_text writes. Events travel through
 * EventQueue: push schedules a drain, and take filters the batch by the registered Listeners.
 */
#include "shell/bridge.hpp"

#include <algorithm>

namespace marloch::shell {
namespace {

// invoke awaits a post function that this text does not define. listen stores its handler only
// after event.listen returns an id, and the unsubscribe function acts once, because a second call
// finds the id gone. deliver loops over a copy, so a handler that unsubscribes does not disturb
// the loop, and a throwing handler does not stop the others.
constexpr std::string_view common_script = R"js(
  async function invoke(cmd, args = {}) {
    const reply = JSON.parse(await post(JSON.stringify({ cmd, args })));
    if ('err' in reply) throw reply.err;
    return reply.ok;
  }

  const handlers = new Map(); // listener id -> [event, handler]
  async function listen(event, handler) {
    const id = await invoke('event.listen', { event });
    handlers.set(id, [event, handler]);
    return () => {
      if (!handlers.delete(id)) return;
      invoke('event.unlisten', { id }).catch(() => {});
    };
  }
  function deliver(event, payload) {
    for (const [name, handler] of [...handlers.values()]) {
      if (name !== event) continue;
      try {
        handler(payload);
      } catch (e) {
        console.error(e);
      }
    }
  }
  Object.defineProperty(window, '__marloch', { value: Object.freeze({ invoke, listen, deliver }) });

  // Drag regions: a primary press directly on an element marked data-drag-region moves the
  // window. A double-click does nothing more: the window is not resizable.
  document.addEventListener('mousedown', (e) => {
    if (e.button !== 0 || e.detail > 1) return;
    if (!(e.target instanceof Element) || !e.target.hasAttribute('data-drag-region')) return;
    e.preventDefault();
    invoke('window.start_dragging', { x: e.clientX, y: e.clientY }).catch(() => {});
  });

  // Outgoing links open in the system's browser: a primary click without Alt or Meta that the page
  // did not handle, on a link that targets _blank or is clicked with Ctrl or Shift held.
  const opened = ['http:', 'https:', 'mailto:', 'tel:'];
  window.addEventListener('click', (e) => {
    if (e.defaultPrevented || e.button !== 0 || e.altKey || e.metaKey) return;
    const link = e.composedPath().find((el) => el instanceof HTMLAnchorElement && el.hasAttribute('href'));
    if (!link || (link.target !== '_blank' && !e.ctrlKey && !e.shiftKey)) return;
    let url;
    try {
      url = new URL(link.href, location.href);
    } catch {
      return;
    }
    if (!opened.includes(url.protocol)) return;
    e.preventDefault();
    invoke('opener.open_url', { url: url.href }).catch(() => {});
  });
)js";

}  // namespace

std::string bridge_script(std::string_view transport, std::string_view extra) {
  std::string script = "\n(() => {\n";
  script += transport;
  script += common_script;
  script += extra;
  script += "})();\n";
  return script;
}

std::string reply_text(const Answer& answer) {
  nlohmann::json out = nlohmann::json::object();
  if (answer) {
    // Parsing runs without exceptions, so a result that is not JSON turns the whole reply into an
    // err.
    out["ok"] = nlohmann::json::parse(*answer, nullptr, false);
    if (out["ok"].is_discarded()) out = {{"err", "the result is not valid JSON"}};
  } else {
    out["err"] = answer.error();
  }
  // Invalid UTF-8, such as in an error text, is replaced with U+FFFD instead of throwing.
  return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string script_json(const nlohmann::json& value) {
  return value.dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
}

std::int64_t Listeners::add(std::string event) {
  // Each add takes the next counter value, so ids rise by one per listener.
  std::int64_t id = next_++;
  by_id_.emplace(id, std::move(event));
  return id;
}

bool Listeners::listens(std::string_view event) const {
  return std::ranges::any_of(by_id_, [&](const auto& l) { return l.second == event; });
}

void EventQueue::push(std::string_view event, std::string payload_json,
                      const std::function<void()>& schedule) {
  std::lock_guard lock(mutex_);
  events_.emplace_back(event, std::move(payload_json));
  // exchange returns the old flag, so only the first push after a take calls schedule. Three emits
  // before the drain give one scheduled call and one batch of three.
  if (!std::exchange(pending_, true)) schedule();
}

std::optional<nlohmann::json> EventQueue::take(const Listeners& listeners,
                                               const std::function<void()>& taken) {
  std::deque<std::pair<std::string, std::string>> batch;
  {
    std::lock_guard lock(mutex_);
    // The queue is swapped out and the flag cleared under the lock. A push racing with this take
    // either lands in this batch or schedules another take. taken also runs under the lock.
    batch.swap(events_);
    pending_ = false;
    if (taken) taken();
  }
  nlohmann::json deliveries = nlohmann::json::array();
  for (auto& [event, payload_text] : batch) {
    // Events with no listener, and payloads that are not valid JSON, are skipped. If nothing
    // remains, nullopt is returned instead of an empty array.
    if (!listeners.listens(event)) continue;
    nlohmann::json payload = nlohmann::json::parse(payload_text, nullptr, false);
    if (payload.is_discarded()) continue;  // a send that cannot be made is dropped
    deliveries.push_back({event, std::move(payload)});
  }
  if (deliveries.empty()) return std::nullopt;
  return deliveries;
}

}  // namespace marloch::shell
