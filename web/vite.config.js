import { readFileSync } from 'node:fs'
import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'
import { artwork, pageFaces } from './src/firstPicture.js'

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

// Vite writes the page's module script ahead of its stylesheet, and WebKit may then run the script
// before the stylesheet applies: the stylesheet goes first, so the page mounts with its layout.
const stylesheetFirst = {
  name: 'stylesheet-first',
  enforce: 'post',
  transformIndexHtml(html) {
    const sheets = html.match(/\s*<link rel="stylesheet"[^>]*>/g) ?? []
    const script = html.search(/\s*<script type="module"/)
    if (!sheets.length || script < 0) return html
    const rest = sheets.reduce((h, sheet) => h.replace(sheet, ''), html)
    return rest.slice(0, script) + sheets.join('') + rest.slice(script)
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
// start with the document's, not after its script has run. The artwork is decoded from there too,
// off the page's thread and while its script loads: drawn undecoded, its first picture would decode
// the whole 1920 x 1080 image on the page's thread, the longest single step before that picture.
// The script stands first in the head, where no stylesheet holds it back.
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

// The launcher embeds the build output and serves it from its own origin, so every asset path is
// absolute from the site root.
export default defineConfig({
  plugins: [vue(), productTitle, stylesheetFirst, preloadFirstPicture],
  base: '/',
  define: {
    __SITE_BASE__: JSON.stringify(builtIn('MARLOCH_SITE_BASE')),
    __COMMUNITY_LINK__: JSON.stringify(builtIn('MARLOCH_COMMUNITY_LINK')),
    __PRODUCT_NAME__: JSON.stringify(builtIn('MARLOCH_PRODUCT_NAME')),
  },
  server: { port: 5173, strictPort: true },
  build: { outDir: 'dist', emptyOutDir: true },
  test: { environment: 'happy-dom', include: ['tests/**/*.test.js'] },
})
