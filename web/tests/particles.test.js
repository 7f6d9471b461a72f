// @vitest-environment happy-dom
// The particle layer against a recording 2D context, a scripted random source and a hand-driven
// animation-frame queue, so every drawn number can be checked exactly.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { enableAutoUnmount, mount } from '@vue/test-utils'
import ParticlesBG from '../src/ParticlesBG.vue'
import { STEP_MS } from '../src/sliderLayers.js'

const W = 820
const H = 520

// Answers `scripted` first, then a seeded sequence; `drawn` keeps every answer in order.
function randomSource(scripted = [], seed = 7) {
  let state = seed
  const drawn = []
  const next = () => {
    if (drawn.length < scripted.length) return scripted[drawn.length]
    state = (Math.imul(state, 1664525) + 1013904223) >>> 0
    return state / 2 ** 32
  }
  const random = () => {
    const u = next()
    drawn.push(u)
    return u
  }
  return { random, drawn }
}

// Records the drawing calls of the component, one list per frame (a frame starts with clearRect),
// and the gradients it makes. An arc is recorded where it lands on the canvas, moved by the
// translation set at that moment.
function recordingContext() {
  const frames = []
  const gradients = []
  let moved = [0, 0]
  const current = () => frames[frames.length - 1]
  const ctx = {
    clearRect: (...args) => frames.push([{ op: 'clearRect', args }]),
    createRadialGradient: (...args) => {
      const gradient = { op: 'gradient', args, stops: [] }
      gradient.addColorStop = (offset, color) => gradient.stops.push([offset, color])
      gradients.push(gradient)
      return gradient
    },
    setTransform: (...args) => {
      moved = args.slice(4)
      current().push({ op: 'setTransform', args })
    },
    beginPath: () => current().push({ op: 'beginPath' }),
    arc: (x, y, ...rest) => current().push({ op: 'arc', args: [x + moved[0], y + moved[1], ...rest] }),
    fill: () => current().push({ op: 'fill', style: ctx.fillStyle, alpha: ctx.globalAlpha }),
    fillStyle: null,
    globalAlpha: 1,
  }
  return { ctx, frames, gradients, arcs: (n) => frames[n].filter((c) => c.op === 'arc').map((c) => c.args) }
}

let pending
let cancelled
let size

enableAutoUnmount(afterEach)

beforeEach(() => {
  pending = new Map()
  cancelled = []
  let handle = 0
  vi.stubGlobal('requestAnimationFrame', (cb) => {
    pending.set(++handle, cb)
    return handle
  })
  vi.stubGlobal('cancelAnimationFrame', (h) => {
    cancelled.push(h)
    pending.delete(h)
  })
  size = { width: W, height: H }
  vi.spyOn(HTMLCanvasElement.prototype, 'clientWidth', 'get').mockImplementation(() => size.width)
  vi.spyOn(HTMLCanvasElement.prototype, 'clientHeight', 'get').mockImplementation(() => size.height)
})

afterEach(() => {
  vi.restoreAllMocks()
  vi.unstubAllGlobals()
})

function mountWith(random, context) {
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(() => context)
  return mount(ParticlesBG, {
    attrs: { class: 'particles-canvas' },
    global: { provide: { 'particles-random': random } },
  })
}

// Runs the one pending frame request.
function nextFrame() {
  expect(pending.size).toBe(1)
  const [[handle, cb]] = pending
  pending.delete(handle)
  cb()
}

describe('ParticlesBG', () => {
  it('creates 70 particles from the draws in field order and draws them in the first frame', () => {
    const { random, drawn } = randomSource()
    const rec = recordingContext()
    vi.stubGlobal('devicePixelRatio', 2)
    const wrapper = mountWith(random, rec.ctx)
    const canvas = wrapper.element

    expect(canvas.tagName).toBe('CANVAS')
    expect(canvas.classList.contains('particles-canvas')).toBe(true)
    expect([canvas.width, canvas.height]).toEqual([W, H])
    expect(drawn).toHaveLength(70 * 8)
    expect(rec.frames).toHaveLength(1)

    const [clear, ...calls] = rec.frames[0]
    expect(clear).toEqual({ op: 'clearRect', args: [0, 0, W, H] })
    expect(calls).toHaveLength(70 * 4 + 1)
    expect(rec.gradients).toHaveLength(70)
    for (let i = 0; i < 70; i++) {
      const [x, y, r, , , alpha, pulse, pulseSpeed] = drawn.slice(i * 8, i * 8 + 8)
      const px = x * W
      const py = y * H
      const radius = (r * 1.2 + 0.15) * 3
      const a = (alpha * 0.28 + 0.05) * (0.7 + Math.sin(pulse * Math.PI * 2 + pulseSpeed * 0.012 + 0.004) * 0.3)
      // A light blue core fading to a transparent deeper blue at 3 r, at the frame's opacity.
      const gradient = rec.gradients[i]
      expect(gradient.args, `particle ${i}`).toEqual([0, 0, 0, 0, 0, radius])
      expect(gradient.stops, `particle ${i}`).toEqual([
        [0, 'rgba(100,180,255,1)'],
        [1, 'rgba(60,140,255,0)'],
      ])
      const [move, begin, arc, fill] = calls.slice(i * 4, i * 4 + 4)
      expect(move.args, `particle ${i}`).toEqual([1, 0, 0, 1, px, py])
      expect(begin.op).toBe('beginPath')
      expect(arc.args, `particle ${i}`).toEqual([px, py, radius, 0, Math.PI * 2])
      expect(fill, `particle ${i}`).toEqual({ op: 'fill', style: gradient, alpha: Number(a.toFixed(3)) })
    }
    // Whatever is drawn after the specks is neither moved nor faded by the last one.
    expect(calls.at(-1)).toEqual({ op: 'setTransform', args: [1, 0, 0, 1, 0, 0] })
    expect(rec.ctx.globalAlpha).toBe(1)
  })

  it('moves every particle by its drift and speed each frame, at the size measured at mount', () => {
    const { random, drawn } = randomSource()
    const rec = recordingContext()
    mountWith(random, rec.ctx)
    size = { width: 820, height: 400 } // the banner takes height from the slider later
    nextFrame()
    nextFrame()

    expect(rec.frames[2][0].args).toEqual([0, 0, W, H])
    const [first, third] = [rec.arcs(0), rec.arcs(2)]
    for (let i = 0; i < 70; i++) {
      const speed = drawn[i * 8 + 3] * 0.3 + 0.06
      const drift = (drawn[i * 8 + 4] - 0.5) * 0.12
      expect(third[i][0]).toBeCloseTo(first[i][0] + 2 * drift, 9)
      expect(third[i][1]).toBeCloseTo(first[i][1] - 2 * speed, 9)
    }
  })

  // Particle 0 is scripted; every other one rises from mid-height and stays far from the edges
  // for the frames run here, so the only draw after mount is the wrap's fresh x.
  const u = (x, y, speed, drift) => [x, y, 0, speed, drift, 0.5, 0, 0]
  const others = Array.from({ length: 69 }, () => u(0.5, 0.5, 0, 0.5)).flat()
  it.each([
    // 12 frames at 0.36 px lift y from 0 past -4; it comes back below the bottom at a fresh x.
    { name: 'top', draws: [...u(0.5, 0, 0.999999, 0.5), ...others, 0.25], frames: 12, at: [0.25 * W, H + 4] },
    // 67 frames at -0.06 px carry x from 0 past -4; it comes back at the right edge.
    { name: 'left', draws: [...u(0, 0.5, 0, 0), ...others], frames: 67, at: [W + 4, H / 2 - 67 * 0.06] },
    // 67 frames at +0.06 px carry x from the right edge past W + 4; it comes back at the left.
    { name: 'right', draws: [...u(0.999999, 0.5, 0, 0.999999), ...others], frames: 67, at: [-4, H / 2 - 67 * 0.06] },
  ])('wraps a particle leaving the $name edge in the frame it crosses', ({ draws, frames, at }) => {
    const { random, drawn } = randomSource(draws)
    const rec = recordingContext()
    mountWith(random, rec.ctx)
    for (let f = 0; f < frames; f++) nextFrame()

    const before = rec.arcs(frames - 1)[0]
    const after = rec.arcs(frames)[0]
    expect(after[0]).toBeCloseTo(at[0], 9)
    expect(after[1]).toBeCloseTo(at[1], 9)
    expect(after[2]).toBe(before[2]) // the radius keeps its value
    expect(drawn).toHaveLength(draws.length)
  })

  it('keeps exactly 70 particles over many frames and draws nothing after unmount', () => {
    const rec = recordingContext()
    const wrapper = mountWith(randomSource().random, rec.ctx)
    for (let f = 0; f < 3000; f++) nextFrame()
    for (let f = 0; f <= 3000; f++) expect(rec.arcs(f)).toHaveLength(70)

    const handle = [...pending.keys()][0]
    wrapper.unmount()
    expect(cancelled).toEqual([handle])
    expect(pending.size).toBe(0)
  }, 60000) // 3000 recorded frames take seconds on a machine busy with other work

  it('draws nothing and requests no frame without a 2D context', () => {
    const { random, drawn } = randomSource()
    const wrapper = mountWith(random, null)
    expect(pending.size).toBe(0)
    expect(drawn).toHaveLength(0)
    wrapper.unmount()
  })
})

describe('ParticlesBG in step with the page', () => {
  let now
  let visibility
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    now = 1000
    vi.spyOn(performance, 'now').mockImplementation(() => now)
    visibility = 'visible'
    vi.spyOn(document, 'visibilityState', 'get').mockImplementation(() => visibility)
  })
  afterEach(() => vi.useRealTimers())

  const hide = (hidden) => {
    visibility = hidden ? 'hidden' : 'visible'
    document.dispatchEvent(new Event('visibilitychange'))
  }
  const advance = (ms) => {
    now += ms
    vi.advanceTimersByTime(ms)
  }
  const speedOf = (drawn, i) => drawn[i * 8 + 3] * 0.3 + 0.06
  const STEP = STEP_MS
  const FRAMES = Math.round(STEP_MS / (1000 / 60))

  it('asks for no frames while the page is hidden and takes up where it was', () => {
    const { random, drawn } = randomSource()
    const rec = recordingContext()
    mountWith(random, rec.ctx)
    nextFrame()
    hide(true)
    expect(pending.size).toBe(0)
    hide(true)
    hide(false)
    nextFrame()
    expect(rec.frames).toHaveLength(3)
    const [before, after] = [rec.arcs(1), rec.arcs(2)]
    for (let i = 0; i < 70; i++) expect(after[i][1]).toBeCloseTo(before[i][1] - speedOf(drawn, i), 9)
  })

  // A stand-in for the slider layers that starts a recorded frame where the layers draw beneath.
  function recordingLayers(rec) {
    let release = null
    return {
      held: vi.fn(() => false),
      onRelease: (fn) => (release = fn),
      setUp: vi.fn(),
      under: (ctx, elapsed) => {
        rec.frames.push([{ op: 'under', elapsed }])
        return true
      },
      over: (ctx) => rec.frames.at(-1).push({ op: 'over', alpha: ctx.globalAlpha }),
      release: () => release(),
    }
  }
  const elapsedOf = (rec) => rec.frames.map((f) => f[0].elapsed)

  function mountLayered(random, rec, layers) {
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation(() => rec.ctx)
    return mount(ParticlesBG, {
      attrs: { class: 'particles-canvas' },
      global: { provide: { 'particles-random': random, 'particles-layers': layers } },
    })
  }

  it('draws a picture each step, beneath and above the particles, moving them as at 60 frames a second', () => {
    const { random, drawn } = randomSource()
    const rec = recordingContext()
    const layers = recordingLayers(rec)
    mountLayered(random, rec, layers)
    advance(STEP)
    advance(STEP)

    expect(layers.setUp).toHaveBeenCalledWith(W, H)
    expect(elapsedOf(rec)).toEqual([0, STEP, STEP])
    for (const frame of rec.frames) {
      // The layers above (the vignette) are drawn at full opacity, not at the last speck's.
      expect([frame.length, frame.at(-1)]).toEqual([1 + 70 * 4 + 1 + 1, { op: 'over', alpha: 1 }])
    }
    expect(pending.size).toBe(0) // timed steps, no animation frames
    // A step holds STEP / 16.7 frames at 60 a second.
    for (let i = 0; i < 70; i++) {
      expect(rec.arcs(1)[i][1]).toBeCloseTo(rec.arcs(0)[i][1] - FRAMES * speedOf(drawn, i), 9)
      expect(rec.arcs(2)[i][1]).toBeCloseTo(rec.arcs(1)[i][1] - FRAMES * speedOf(drawn, i), 9)
    }
  })

  it('stands still while hidden or held and takes up where it was, without the time in between', () => {
    const { random, drawn } = randomSource()
    const rec = recordingContext()
    const layers = recordingLayers(rec)
    const wrapper = mountLayered(random, rec, layers)
    advance(STEP)
    hide(true)
    advance(5000)
    expect(elapsedOf(rec)).toEqual([0, STEP])
    hide(false)
    advance(STEP)
    expect(elapsedOf(rec)).toEqual([0, STEP, STEP])

    layers.held.mockReturnValue(true)
    advance(STEP)
    advance(5000)
    expect(elapsedOf(rec)).toEqual([0, STEP, STEP])
    layers.held.mockReturnValue(false)
    layers.release()
    advance(STEP)
    expect(elapsedOf(rec)).toEqual([0, STEP, STEP, STEP])
    // Three steps' frames and no more, for every particle that has not left the top meanwhile.
    const risen = (i) => rec.arcs(0)[i][1] - 3 * FRAMES * speedOf(drawn, i)
    const stayed = [...Array(70).keys()].filter((i) => risen(i) > -4)
    expect(stayed.length).toBeGreaterThan(50)
    for (const i of stayed) expect(rec.arcs(3)[i][1]).toBeCloseTo(risen(i), 9)

    wrapper.unmount()
    advance(1000)
    expect(rec.frames).toHaveLength(4)
  })
})
