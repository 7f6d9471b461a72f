// The built page in Debian's Chromium, with a fake bridge in place of the launcher's shell.
//
//   const harness = await startHarness()            // a loopback server and a headless Chromium
//   const page = await harness.open({ store, answers, prepare, prepareArg })
//     // A fresh browser context at 1100 x 650 showing the built page. At the start of its
//     // document, before any of its scripts, `createFakeBridge({ store, answers })` of
//     // web/tests/support/fakeBridge.js is made, installed as `window.__marloch` and kept as
//     // `window.__fake`; then
//     // `prepare(fake, prepareArg)` runs in the page, synchronously (it is sent as source text: no
//     // closures; the argument as JSON), to script answers that are functions, such as a call
//     // that never settles or one that fails.
//   page.page                                        // the playwright-core Page
//   await page.fake((fake, arg) => fake.emit('check-progress', arg), { file: 'a', current: 1, total: 2 })
//     // runs a function on the fake in the page and gives its (JSON) result: answer, queue,
//     // calls, argsOf, emit, store ...
//   await page.screenshot('ready')                   // build/screenshots/ready.png
//   page.offOrigin                                   // every request that tried to leave the page's
//                                                    // origin; each was refused
//   await page.close(); await harness.stop()
//
// The page comes from `dist` (default: the folder the e2e run's global set-up built, or
// PAGE_DIST); the harness test passes a fixture page of its own.
import { createServer } from 'node:http'
import { mkdir, readFile } from 'node:fs/promises'
import { extname, join, normalize, resolve, sep } from 'node:path'
import { fileURLToPath } from 'node:url'
import { chromium } from 'playwright-core'

const web = fileURLToPath(new URL('..', import.meta.url))
export const screenshotDir = resolve(web, '../build/screenshots')
const fakeBridge = join(web, 'tests/support/fakeBridge.js')

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.jpg': 'image/jpeg',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
  '.woff2': 'font/woff2',
  '.woff': 'font/woff',
}

const chromiumFlags = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
]

// Made at the start of every document, before any script of the page runs, as the launcher's own
// bridge is: the fake bridge from its source (a module without imports, its exports made plain).
const bridgeScript = async () => `(() => {
${(await readFile(fakeBridge, 'utf8')).replace(/^export /gm, '')}
const fake = createFakeBridge(window.__harnessOptions)
fake.install(window)
window.__fake = fake
window.__harnessPrepare?.(fake, window.__harnessPrepareArg)
})()`

function serve(dist) {
  const root = resolve(dist)
  const server = createServer(async (req, res) => {
    const path = decodeURIComponent(new URL(req.url, 'http://x').pathname)
    try {
      const file = normalize(join(root, path === '/' ? 'index.html' : path))
      if (!file.startsWith(root + sep)) return notFound(res)
      return send(res, extname(file), await readFile(file))
    } catch {
      return notFound(res)
    }
  })
  return new Promise((ok) => server.listen(0, '127.0.0.1', () => ok(server)))
}

function send(res, ext, body) {
  res.writeHead(200, { 'content-type': types[ext] ?? 'application/octet-stream', 'cache-control': 'no-store' })
  res.end(body)
}

function notFound(res) {
  res.writeHead(404)
  res.end()
}

export async function startHarness({ dist = process.env.PAGE_DIST } = {}) {
  if (!dist) throw new Error('no page to serve: run through "npm run e2e" or set PAGE_DIST')
  const server = await serve(dist)
  const origin = `http://127.0.0.1:${server.address().port}`
  // Headless Chromium hides scroll bars unless told not to; the page styles its own.
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: chromiumFlags,
    ignoreDefaultArgs: ['--hide-scrollbars'],
  })

  async function open({ store, answers, prepare, prepareArg } = {}) {
    const context = await browser.newContext({ viewport: { width: 1100, height: 650 }, deviceScaleFactor: 1 })
    const offOrigin = []
    await context.route('**/*', (route) => {
      const url = route.request().url()
      if (url.startsWith(origin + '/')) return route.continue()
      offOrigin.push(url)
      return route.abort()
    })
    const page = await context.newPage()
    await page.addInitScript(
      ([options, prepareSource, arg]) => {
        window.__harnessOptions = options
        if (prepareSource) window.__harnessPrepare = (0, eval)(`(${prepareSource})`)
        window.__harnessPrepareArg = arg
      },
      [{ store, answers }, prepare?.toString() ?? null, prepareArg ?? null],
    )
    await page.addInitScript({ content: await bridgeScript() })
    await page.goto(origin + '/')
    await page.waitForFunction(() => window.__fake !== undefined)
    return {
      page,
      offOrigin,
      fake: (fn, arg) =>
        page.evaluate(([source, a]) => (0, eval)(`(${source})`)(window.__fake, a), [fn.toString(), arg]),
      async screenshot(name) {
        await mkdir(screenshotDir, { recursive: true })
        const path = join(screenshotDir, `${name}.png`)
        await page.screenshot({ path })
        return path
      },
      close: () => context.close(),
    }
  }

  return {
    origin,
    open,
    async stop() {
      await browser.close()
      await new Promise((ok) => server.close(ok))
    },
  }
}
