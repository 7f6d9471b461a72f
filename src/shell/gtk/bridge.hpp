// The script that the shell puts into its page before any of the page's own scripts run: the
// low-level call and event bridge (`window.__marloch`, wrapped by the page's shell.js), the drag
// regions and the outgoing-link rule.
#pragma once

namespace marloch::shell::gtk {

inline constexpr const char* bridge_handler_name = "marloch";

inline constexpr const char* bridge_script = R"js(
(() => {
  const post = (text) => window.webkit.messageHandlers.marloch.postMessage(text);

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
})();
)js";

}  // namespace marloch::shell::gtk
