// The artwork's drift as the canvas draws it where WebKit composites nothing: the stylesheet's
// `kenburns` keyframes, eased between quarters, played forward then backward; and the page's other
// endless animations, moved picture by picture to the same clock.
import { describe, expect, it } from 'vitest'
import { createSliderLayers, kenburns } from '../src/sliderLayers.js'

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

describe('the pictures\' clock', () => {
  it('moves every animation of the stepped elements to the time the pictures have drawn, artwork or not', () => {
    const element = (n) => {
      const animations = Array.from({ length: n }, () => ({ currentTime: null }))
      return { getAnimations: () => animations, times: () => animations.map((a) => a.currentTime) }
    }
    const dot = element(1)
    const elements = [dot]
    const layers = createSliderLayers({
      slider: () => null,
      artwork: () => null,
      artworkShown: () => false,
      stepped: () => elements,
    })

    expect(layers.under(null, 0)).toBe(false) // no artwork: the canvas clears, the clock still runs
    expect(dot.times()).toEqual([0])
    layers.under(null, 200)
    layers.under(null, 150)
    expect(dot.times()).toEqual([350])
    // An element that comes later (the banner) takes up the clock where it stands.
    const later = element(2)
    elements.push(later)
    layers.under(null, 200)
    expect([dot.times(), later.times()]).toEqual([[550], [550, 550]])
  })
})
