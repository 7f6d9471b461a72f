import { readFileSync } from 'node:fs'
import { fileURLToPath } from 'node:url'
import { createServer, defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'
import { createSSRApp } from 'vue'
import { renderToString } from 'vue/server-renderer'
import { artwork, holdClicks, pageFaces, showFirstPicture } from './src/firstPicture.js'

// The page's built-in settings: its two own and the product's name. The CMake build hands their
// cache values over in the environment; a build or test run outside CMake reads the defaults from
// cmake/settings.cmake, so the values live in that one place.
function builtIn(name) {
  if (process.env[name]) return process.env[name]
  const settings = readFileSync(new URL('../cmake/settings.cmake', import.meta.url), 'utf8')
  const found = settings.match(new RegExp(`set\\(${name} "([^"]*)"`))
  if (!found) throw new Error(`cmake/settings.cmake sets no ${name}`)
  return found[1]
}
const pageDefines = {
  __SITE_BASE__: JSON.stringify(builtIn('MARLOCH_SITE_BASE')),
  __COMMUNITY_LINK__: JSON.stringify(builtIn('MARLOCH_COMMUNITY_LINK')),
  __PRODUCT_NAME__: JSON.stringify(builtIn('MARLOCH_PRODUCT_NAME')),
}

// The document loads the app's script itself, once its first picture has been drawn
// (src/firstPicture.js): the module script that Vite writes into the head gives way to a plain one
// at the end of the body, which runs once the stylesheet applies.
const scriptAfterFirstPicture = {
  name: 'script-after-first-picture',
  enforce: 'post',
  transformIndexHtml(html) {
    const entry = /\s*<script type="module"(?: crossorigin)? src="(?!\/@vite\/)([^"]+)"><\/script>/.exec(html)
    if (!entry) throw new Error('index.html has no module script')
    const show = `(() => { ${holdClicks}\n(${showFirstPicture})(${JSON.stringify(pageFaces)}, ${JSON.stringify(entry[1])}) })()`
    return html.replace(entry[0], '').replace('</body>', () => `<script>${show}</script>\n  </body>`)
  },
}

// The document's title is the product's name.
const productTitle = {
  name: 'product-title',
  transformIndexHtml(html) {
    const escaped = builtIn('MARLOCH_PRODUCT_NAME').replace(/[&<>]/g, (c) => `&#${c.charCodeAt(0)};`)
    return html.replace('%PRODUCT_NAME%', escaped)
  },
}

// The Latin faces that the page's text uses and the artwork (src/firstPicture.js): their requests
// start with the document's, not once its stylesheet applies. The artwork is decoded from there too,
// off the page's thread and while the stylesheet loads: drawn undecoded, the first picture would
// decode the whole 1920 x 1080 image on the page's thread, the longest single step before it. The
// script stands first in the head, where no stylesheet holds it back.
const latinFace = new RegExp(
  `^assets/(${pageFaces
    .flatMap(({ family, weights }) => weights.map((w) => `${family.toLowerCase().replace(/ /g, '-')}-latin-${w}`))
    .join('|')})-normal-[^/]*\\.woff2$`,
)
const preloadFirstPicture = {
  name: 'preload-first-picture',
  transformIndexHtml(html, ctx) {
    const faces = Object.keys(ctx.bundle ?? {})
      .filter((file) => latinFace.test(file))
      .map((file) => ({
        tag: 'link',
        attrs: { rel: 'preload', as: 'font', type: 'font/woff2', crossorigin: '', href: `/${file}` },
        injectTo: 'head',
      }))
    const decode = `window.artworkDecoded = (() => { const img = new Image(); img.src = ${JSON.stringify(artwork)}; return img.decode() })()`
    return [
      { tag: 'script', children: decode, injectTo: 'head-prepend' },
      ...faces,
      { tag: 'link', attrs: { rel: 'preload', as: 'image', href: artwork }, injectTo: 'head' },
    ]
  },
}

// The page's first picture comes in the document itself: the app rendered in its first state at
// build time (its set-up runs, its mounted hooks do not), so WebKit draws it once its faces and
// artwork are in, without waiting for the script to build it (tens of milliseconds of the page's
// thread). The script takes it over once it has been drawn (main.js).
const preRendered = {
  name: 'pre-rendered-first-picture',
  apply: 'build',
  async transformIndexHtml(html) {
    const server = await createServer({
      configFile: false,
      root: fileURLToPath(new URL('.', import.meta.url)),
      mode: 'production',
      plugins: [vue()],
      define: pageDefines,
      server: { middlewareMode: true, hmr: false },
      appType: 'custom',
      logLevel: 'error',
    })
    try {
      const { default: App } = await server.ssrLoadModule('/src/App.vue')
      const markup = await renderToString(createSSRApp(App))
      const empty = '<div id="app" hidden></div>'
      if (!html.includes(empty)) throw new Error(`index.html has no ${empty}`)
      return html.replace(empty, () => `<div id="app" hidden>${markup}</div>`)
    } finally {
      await server.close()
    }
  },
}

// The launcher embeds the build output and serves it from its own origin, so every asset path is
// absolute from the site root.
export default defineConfig({
  plugins: [vue(), productTitle, preloadFirstPicture, preRendered, scriptAfterFirstPicture],
  base: '/',
  define: pageDefines,
  server: { port: 5173, strictPort: true },
  build: { outDir: 'dist', emptyOutDir: true },
  test: { environment: 'happy-dom', include: ['tests/**/*.test.js'] },
})
