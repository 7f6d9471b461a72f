// The artwork's drift as the canvas draws it where WebKit composites nothing: the stylesheet's
// `kenburns` keyframes, eased between quarters, played forward then backward.
import { describe, expect, it } from 'vitest'
import { kenburns } from '../src/sliderLayers.js'

const at = (ms) => {
  const { scale, x, y } = kenburns(ms)
  return [scale, x, y].map((v) => Math.round(v * 1e6) / 1e6 + 0)
}

describe('kenburns', () => {
  it.each([
    [0, [1, 0, 0]],
    [7000, [1.04, -1.5, 0.8]],
    [14000, [1.07, 0.5, -1.2]],
    [21000, [1.04, 1.2, 0.5]],
    // Half way through a quarter the ease stands half way too.
    [3500, [1.02, -0.75, 0.4]],
    // The second swing plays backward: 28 s is the last keyframe, 35 s the third again.
    [28000, [1, -0.5, 1]],
    [35000, [1.04, 1.2, 0.5]],
    [56000, [1, 0, 0]],
    [56000 + 7000, [1.04, -1.5, 0.8]],
  ])('at %i ms', (ms, want) => {
    expect(at(ms)).toEqual(want)
  })

  it('eases in and out: slow at the keyframes, fastest between them', () => {
    const step = (ms) => kenburns(ms + 100).scale - kenburns(ms).scale
    expect(step(0)).toBeLessThan(step(3450) / 10)
    expect(step(6900)).toBeLessThan(step(3450) / 10)
  })
})
