// @vitest-environment node
import { readFileSync } from 'node:fs'
import { describe, expect, it } from 'vitest'
import { pageFaces } from '../src/firstPicture.js'

const stylesheet = readFileSync(new URL('../src/style.css', import.meta.url), 'utf8')

// Each rule of the stylesheet as [its font family or null, its font weight or null]. A rule that
// names no family sets its text in the body's Inter (the page sets no family anywhere else that
// a rule of another weight would inherit).
function rulesOf(css) {
  return [...css.replace(/\/\*[\s\S]*?\*\//g, '').matchAll(/\{([^{}]*)\}/g)].map(([, body]) => {
    const family = /font-family:\s*['"]?([^,'";]+)/.exec(body)?.[1] ?? null
    const weight = /font-weight:\s*(\d+)/.exec(body)?.[1] ?? null
    return [family, weight === null ? null : Number(weight)]
  })
}

describe('the faces the page preloads and shows its first picture after', () => {
  it('are the Inter and Space Grotesk weights that the stylesheet sets text in', () => {
    const used = new Map([['Inter', new Set([400])]])
    for (const [family, weight] of rulesOf(stylesheet)) {
      const face = family ?? 'Inter'
      if (!['Inter', 'Space Grotesk'].includes(face) || (family === null && weight === null)) continue
      if (!used.has(face)) used.set(face, new Set())
      used.get(face).add(weight ?? 400)
    }
    const expected = [...used].map(([family, weights]) => ({ family, weights: [...weights].sort() }))
    const listed = pageFaces.map(({ family, weights }) => ({ family, weights: [...weights].sort() }))
    expect(listed).toEqual(expected)
  })
})
