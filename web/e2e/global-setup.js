// Builds the page once per e2e run into a fresh folder, unless PAGE_DIST names a built page
// already (for example the launcher build's own copy).
import { mkdtemp, rm } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { build } from 'vite'

export default async function setup() {
  if (process.env.PAGE_DIST) return undefined
  const dist = await mkdtemp(join(tmpdir(), 'marloch-page-'))
  await build({
    root: fileURLToPath(new URL('..', import.meta.url)),
    logLevel: 'warn',
    build: { outDir: dist, emptyOutDir: true },
  })
  process.env.PAGE_DIST = dist
  return () => rm(dist, { recursive: true, force: true })
}
