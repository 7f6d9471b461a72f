// The page's interface to the launcher's shell. The shell injects `window.__marloch` into its own
// page before any script runs; everything here goes through its `invoke`, which answers with the
// JSON result or rejects with the error text.

const bridge = () => {
  if (!window.__marloch) throw new Error('not running inside the launcher')
  return window.__marloch
}

// Calls a backend command (or a shell operation) by name with a JSON object of arguments.
export function invoke(command, args = {}) {
  return bridge().invoke(command, args)
}

// Calls `handler` with the payload of every `event` the backend sends; resolves to a function that
// stops listening.
export function listen(event, handler) {
  return bridge().listen(event, handler)
}

export function getVersion() {
  return invoke('app.version')
}

// A key-value store kept in one JSON file in the application data folder. It never saves on its
// own and starts with no defaults: what is in the file is what `get` sees.
export async function loadStore(path) {
  const rid = await invoke('store.load', { path })
  return {
    get: (key) => invoke('store.get', { rid, key }),
    set: (key, value) => invoke('store.set', { rid, key, value }),
    save: () => invoke('store.save', { rid }),
  }
}

// The native folder picker: one folder or null when the player cancels.
export function pickFolder(title) {
  return invoke('dialog.open', { title })
}

// Opens an http(s), mailto or tel address in the system's browser; other addresses are refused.
export function openUrl(url) {
  return invoke('opener.open_url', { url })
}

export const minimizeWindow = () => invoke('window.minimize')
export const closeWindow = () => invoke('window.close')

// Writes a text to the system clipboard through the web view; rejects when it is refused.
export function writeClipboard(text) {
  if (!navigator.clipboard) return Promise.reject(new Error('no clipboard'))
  return navigator.clipboard.writeText(text)
}
