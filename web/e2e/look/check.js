// Checks the page against the look table (look.json) in whatever engine runs it: the browser tests
// evaluate this file in Chromium, the launcher's window test in WebKitGTK. A plain script with one
// function, so both can send it as text.
//
//   await lookCheck(table, 'banner')  ->  [] or a list of "what: want ... got ..." lines
//
// It runs the state's steps (clicks and waits), lets transitions end, takes the endless animations
// off so boxes are exact (holding them would not do: without compositing the page moves them on to
// its slider's clock), and then compares every row of the table that applies to
// the state: boxes (x, y, w, h, right, bottom; 0.5 px either way), computed style (the wanted value
// goes through a probe element first, so both sides are written the way this engine writes them),
// element properties, relations between boxes (near(a, b): within 0.5 px, as WebKit lays out in
// 1/64 px; oneLine(sel[, text]): a text stands on one line inside its box), what a press at a
// point lands on, the fonts that loaded, and requests that left the page's origin.
async function lookCheck(table, stateName) {
  const state = table.states.find((s) => s.name === stateName)
  if (!state) return [`no state ${stateName}`]
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms))
  async function until(what, test) {
    for (let i = 0; i < 400; i++) {
      if (test()) return
      await sleep(25)
    }
    throw new Error(`${stateName}: gave up waiting for ${what}`)
  }
  const el = (sel) => document.querySelector(sel)
  const all = (sel) => [...document.querySelectorAll(sel)]

  // The document's own first picture matches a state's selectors before the app has taken it over.
  await until('the app', () => el('#app[data-v-app]') !== null)
  for (const step of [{ wait: state.ready }, ...(state.steps ?? [])]) {
    const sel = step.wait ?? step.click
    await until(sel, () => el(sel) !== null)
    if (step.click) el(sel).click()
  }
  await document.fonts.ready
  // Transitions start a frame after their element comes: let them start, then end.
  const frames = () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)))
  await frames()
  const endless = (a) => a.effect?.getComputedTiming().iterations === Infinity
  await until('transitions to end', () => document.getAnimations().every((a) => endless(a) || a.playState !== 'running'))
  for (const a of document.getAnimations().filter(endless)) a.cancel()
  await frames()

  const box = (sel) => {
    const e = typeof sel === 'string' ? el(sel) : sel
    if (!e) throw new Error(`no element ${sel}`)
    const r = e.getBoundingClientRect()
    return { x: r.x, y: r.y, w: r.width, h: r.height, right: r.right, bottom: r.bottom }
  }
  const probe = document.createElement('div')
  document.body.appendChild(probe)
  const read = (style, prop) => style.getPropertyValue(prop) || style.getPropertyValue(`-webkit-${prop}`)
  const normal = (prop, value) => {
    probe.style.cssText = 'border-style: solid'
    probe.style.setProperty(prop, value)
    if (!probe.style.getPropertyValue(prop)) probe.style.setProperty(`-webkit-${prop}`, value)
    return read(getComputedStyle(probe), prop)
  }

  const near = (a, b) => Math.abs(a - b) <= 0.5
  const problems = []
  const rows = table.rows.filter((row) => !row.in || row.in.includes(stateName))
  for (const row of rows) {
    const e = el(row.sel)
    if (!e) {
      problems.push(`${row.sel}: missing`)
      continue
    }
    const style = getComputedStyle(e, row.pseudo ?? null)
    for (const [key, want] of Object.entries(row.box ?? {})) {
      const got = box(e)[key]
      if (Math.abs(got - want) > 0.5) problems.push(`${row.sel} ${key}: want ${want} got ${got}`)
    }
    for (const [prop, value] of Object.entries(row.css ?? {})) {
      const want = normal(prop, value)
      const got = read(style, prop)
      if (got !== want) problems.push(`${row.sel} ${prop}: want ${want} got ${got}`)
    }
    for (const [prop, want] of Object.entries(row.props ?? {})) {
      if (e[prop] !== want) problems.push(`${row.sel} .${prop}: want ${want} got ${e[prop]}`)
    }
  }
  probe.remove()

  // Whether the element's text stands on one line inside its box; with `text`, whether that text
  // would, in a copy of the element put beside it for the measurement.
  const oneLine = (sel, text) => {
    const original = el(sel)
    const e = text === undefined ? original : original.parentNode.insertBefore(original.cloneNode(false), original)
    if (text !== undefined) e.textContent = text
    const range = document.createRange()
    range.selectNodeContents(e)
    const lines = [...range.getClientRects()].filter((r) => r.width > 0)
    const b = e.getBoundingClientRect()
    if (text !== undefined) e.remove()
    return lines.length === 1 && lines[0].left >= b.left - 0.5 && lines[0].right <= b.right + 0.5
  }
  for (const relation of state.relations ?? []) {
    let holds
    try {
      holds = new Function('box', 'el', 'all', 'near', 'oneLine', `return ${relation}`)(box, el, all, near, oneLine)
    } catch (error) {
      holds = `${error}`
    }
    if (holds !== true) problems.push(`does not hold: ${relation}${holds === false ? '' : ` (${holds})`}`)
  }

  for (const { at, hit } of state.hits ?? []) {
    let [x, y] = Array.isArray(at) ? at : [0, 0]
    if (!Array.isArray(at)) {
      const b = box(at)
      ;[x, y] = [b.x + b.w / 2, b.y + b.h / 2]
    }
    const landed = document.elementFromPoint(x, y)
    if (!landed?.closest(hit)) {
      const name = landed ? `${landed.tagName.toLowerCase()}.${[...landed.classList].join('.')}` : 'nothing'
      problems.push(`a press at ${at} (${Math.round(x)}, ${Math.round(y)}): want ${hit} got ${name}`)
    }
  }

  const loaded = [...document.fonts].filter((f) => f.status === 'loaded').map((f) => `${f.family.replace(/["']/g, '')} ${f.weight}`)
  for (const face of state.fonts ?? []) {
    if (!loaded.includes(face)) problems.push(`font ${face} not loaded (loaded: ${[...new Set(loaded)].join(', ')})`)
  }
  const away = performance.getEntriesByType('resource').map((r) => r.name).filter((url) => !url.startsWith(location.origin))
  for (const url of away) problems.push(`request off the page's origin: ${url}`)

  return problems.map((p) => `${stateName}: ${p}`)
}
