// The artwork's drift as the canvas draws it where WebKit composites nothing: the stylesheet's own
// animation of the artwork, moved picture by picture to the canvas's clock with the page's other
// endless animations.
import { afterEach, describe, expect, it, vi } from 'vitest'
import { createSliderLayers } from '../src/sliderLayers.js'

afterEach(() => vi.unstubAllGlobals())

describe('the drift', () => {
  it('draws the artwork with the transform its own animation gives at the pictures\' clock, about its box\'s centre', () => {
    // The slider's artwork as the stylesheet lays it out for an 820 x 520 slider, its animation
    // standing at a quarter (7 s): scale 1.04, shifted -1.5 % across and 0.8 % down of 918.4 x 582.4.
    const animation = { currentTime: null }
    const img = { complete: true, naturalWidth: 1920, naturalHeight: 1080, getAnimations: () => [animation] }
    vi.stubGlobal('getComputedStyle', () => ({
      left: '-49.2px',
      top: '-31.2px',
      width: '918.4px',
      height: '582.4px',
      objectPosition: '60% 50%',
      transformOrigin: '459.2px 291.2px',
      transform: animation.currentTime === 7000 ? 'matrix(1.04, 0, 0, 1.04, -14.3264, 4.8459)' : 'none',
    }))
    const drawn = []
    const ctx = {
      setTransform: (m) => drawn.push(m instanceof DOMMatrix ? m : new DOMMatrix([1, 0, 0, 1, 0, 0])),
      drawImage: (...args) => drawn.push(args),
    }
    const layers = createSliderLayers({ slider: () => null, artwork: () => img, artworkShown: () => true })

    expect(layers.under(ctx, 7000)).toBe(true)
    expect(animation.currentTime).toBe(7000)
    const [drift, [picture, x, y, w, h]] = drawn
    expect(picture).toBe(img)
    // `cover` at 60 % across: the picture's 1920 x 1080 scaled to the box's height.
    expect([x, y, w, h].map((v) => +v.toFixed(2))).toEqual([-119.39, -31.2, 1035.38, 582.4])
    const at = (px, py) => {
      const p = drift.transformPoint({ x: px, y: py })
      return [+p.x.toFixed(3), +p.y.toFixed(3)]
    }
    // The box's centre, the slider's, moves by the shift alone; a corner also by the scale.
    expect(at(410, 260)).toEqual([395.674, 264.846])
    expect(at(-49.2, -31.2)).toEqual([+(410 - 14.3264 - 1.04 * 459.2).toFixed(3), +(260 + 4.8459 - 1.04 * 291.2).toFixed(3)])
  })
})

describe('the scaled copy', () => {
  it('is made once, at the second picture: the first draws the image itself, the page\'s first frame waiting for it', async () => {
    const img = { complete: true, naturalWidth: 1920, naturalHeight: 1080, getAnimations: () => [] }
    vi.stubGlobal('getComputedStyle', () => ({
      left: '0px',
      top: '0px',
      width: '960px',
      height: '540px',
      objectPosition: '50% 50%',
      transformOrigin: '480px 270px',
      transform: 'none',
    }))
    const copy = { scaled: true }
    let made
    const asked = []
    vi.stubGlobal('createImageBitmap', (image, options) => {
      asked.push([image, options.resizeWidth, options.resizeHeight])
      return new Promise((resolve) => (made = () => resolve(copy)))
    })
    const drawnFrom = []
    const ctx = { setTransform: () => {}, drawImage: (picture) => drawnFrom.push(picture) }
    const layers = createSliderLayers({ slider: () => null, artwork: () => img, artworkShown: () => true })

    layers.under(ctx, 0)
    expect([drawnFrom, asked]).toEqual([[img], []])
    layers.under(ctx, 200)
    layers.under(ctx, 200) // while the copy is being made
    expect([drawnFrom, asked]).toEqual([[img, img, img], [[img, 960, 540]]])
    made()
    await Promise.resolve()
    layers.under(ctx, 200)
    layers.under(ctx, 200)
    expect([drawnFrom.slice(3), asked.length]).toEqual([[copy, copy], 1])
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
