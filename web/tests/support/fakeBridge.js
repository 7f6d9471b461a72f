// A stand-in for the shell's `window.__marloch`, for the unit tests and for the page in a plain
// browser. It answers every call from a script, records each call with its arguments in order and
// sends events to the page's listeners. Plain ES module without imports: it runs in Node and in a
// browser alike.
//
// An answer is a value, a function of the call's arguments (its result, or the promise it returns,
// is the answer), or `fail(text)`, which rejects with the text as the real bridge does. `queue`
// puts answers in line for a command: each call takes the next one, and once the line is empty
// the standing answer (`answer`) applies again.

const FAIL = Symbol('fail')

export const fail = (text) => ({ [FAIL]: text })

// A promise with its settling functions, for a call that should stay open until the test says.
export function deferred() {
  let resolve
  let reject
  const promise = new Promise((res, rej) => {
    resolve = res
    reject = rej
  })
  return { promise, resolve, reject }
}

// Shell operations answer like a quiet desktop: the version, a window that obeys, an opener that
// opens, a folder dialog that the player dismisses, a clipboard that takes the text.
const shellDefaults = {
  'app.version': '1.0.94',
  'event.listen': null,
  'window.minimize': null,
  'window.close': null,
  'window.start_dragging': null,
  'opener.open_url': null,
  'dialog.open': null,
  'clipboard.writeText': null,
}

// `store` is the content of "settings.json" (the fake keeps one file whatever its name);
// `answers` the standing answers by command name.
export function createFakeBridge({ store = {}, answers = {} } = {}) {
  const calls = []
  const standing = { ...shellDefaults, ...answers }
  const queued = new Map()
  const listeners = new Map() // id -> { event, handler }
  let nextListener = 1
  const files = { current: { ...store }, saved: { ...store } }

  const storeOps = {
    'store.load': () => 1,
    'store.get': ({ key }) => (key in files.current ? files.current[key] : null),
    'store.set': ({ key, value }) => {
      files.current[key] = value
      return null
    },
    'store.save': () => {
      files.saved = { ...files.current }
      return null
    },
  }

  function scripted(command) {
    const line = queued.get(command)
    if (line && line.length) return line.shift()
    if (command in standing) return standing[command]
    if (command in storeOps) return storeOps[command]
    return fail(`fake bridge: no answer for ${command}`)
  }

  async function invoke(command, args = {}) {
    calls.push({ command, args })
    let answer = scripted(command)
    if (typeof answer === 'function') answer = await answer(args)
    if (answer && typeof answer === 'object' && FAIL in answer) throw answer[FAIL]
    // A copy, as the real bridge parses fresh JSON for every answer.
    return answer === undefined ? null : JSON.parse(JSON.stringify(answer))
  }

  async function listen(event, handler) {
    await invoke('event.listen', { event })
    const id = nextListener++
    listeners.set(id, { event, handler })
    return () => {
      if (listeners.delete(id)) calls.push({ command: 'event.unlisten', args: { id } })
    }
  }

  const bridge = { invoke, listen }
  const held = new Map() // command -> the deferred its calls wait on

  return {
    bridge,
    calls,
    // The arguments of every call of `command`, in order.
    argsOf: (command) => calls.filter((c) => c.command === command).map((c) => c.args),
    // The names of the calls, in order, optionally without the shell's own operations.
    commands: ({ backendOnly = false } = {}) =>
      calls.map((c) => c.command).filter((name) => !backendOnly || !name.includes('.')),
    answer(command, value) {
      standing[command] = value
    },
    queue(command, ...values) {
      if (!queued.has(command)) queued.set(command, [])
      queued.get(command).push(...values)
    },
    // Calls of `command` wait until `release` gives them their answer (a value or `fail(text)`).
    hold(command) {
      const pending = deferred()
      held.set(command, pending)
      standing[command] = () => pending.promise
    },
    release(command, answer = null) {
      const pending = held.get(command)
      held.delete(command)
      standing[command] = answer
      if (answer && typeof answer === 'object' && FAIL in answer) pending.reject(answer[FAIL])
      else pending.resolve(answer)
    },
    // The helpers again, for scripts that reach the fake only (the page in a browser).
    fail,
    deferred,
    // Sends an event to every listener of it; gives the number of listeners reached.
    emit(event, payload) {
      let reached = 0
      for (const { event: name, handler } of [...listeners.values()]) {
        if (name !== event) continue
        handler(JSON.parse(JSON.stringify(payload)))
        reached += 1
      }
      return reached
    },
    listening: (event) => [...listeners.values()].filter((l) => l.event === event).length,
    // The store as the page left it in memory and as it was last written to its file.
    store: files,
    // Puts the fake in place of the shell on `win`, and the clipboard with it, so that clipboard
    // writes are answered and recorded as the call "clipboard.writeText".
    install(win = globalThis) {
      Object.defineProperty(win, '__marloch', { value: bridge, configurable: true, writable: true })
      const clipboard = { writeText: (text) => invoke('clipboard.writeText', { text }) }
      Object.defineProperty(win.navigator, 'clipboard', { value: clipboard, configurable: true })
      return bridge
    },
  }
}
