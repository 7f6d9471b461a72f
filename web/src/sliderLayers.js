// The slider's layers beneath and above the particles, drawn into the particle canvas where WebKit
// draws without compositing. There each change of the canvas repaints the whole slider, and what a
// repaint costs grows with the pixels it covers far more than with what is drawn in them: the
// artwork drifting in its own element would add a second whole-slider repaint of its own, at the
// display's rate, and any running animation keeps WebKit's frame clock ticking. So here the canvas
// draws, at its own lower rate, the artwork where its drift stands, the particles and the vignette,
// and the artwork's element and the vignette's stay laid out but hidden.
//
// The drift is the stylesheet's `kenburns` animation of the artwork's element itself: the stylesheet
// holds it here, each picture moves it to a clock of its own that runs only while the canvas does
// (held beneath an overlay and stopped while the page is hidden, it takes up where it was), and the
// canvas draws the picture with the transform it then gives. Other endless CSS animations of the
// page (the update banner's pulsing dot) would each repaint at the display's rate, as costly as the
// slider's pictures together however small they are; the stylesheet holds them too and each picture
// moves them to the same clock, so they change in the same repaint as the slider.

// While an overlay lies over the page, the page beneath is drawn blurred (the stylesheet's filter
// in place of the backdrop blur that WebKit leaves out here), and blurring it anew for every step
// would cost more than the whole page at rest. Under the overlay's dimming and a blur of 6 px or
// more the faint specks and the slow drift cannot be seen, so the page holds them still there.

// A new picture every STEP_MS: the particles move as at 60 frames a second, STEP_MS / 16.7 frames a
// step, and the drift moves no pixel by more than about a pixel a step. Each picture costs WebKit a
// repaint and a copy of the whole slider (tens of milliseconds of CPU here, whatever is drawn in
// it), so this rate is what the page at rest costs: 5 a second keep the faint specks rising
// steadily at about a fifth of a core on a busy machine without a GPU.
export const STEP_MS = 200

// What `ParticlesBG` calls: `setUp(W, H)` once it has measured; `under(ctx, elapsed)` moves the
// clock on by `elapsed` ms and paints what lies beneath the particles (false when there is no
// artwork: the canvas then clears and the slider's own backdrop shows), `over(ctx)` what lies above
// them; `held()` is true while the loop should stand still and `onRelease(fn)` is told when it may
// run again. `App` calls `hold(held)`; its `stepped()` answers the elements besides the artwork
// whose CSS animations follow the clock.
export function createSliderLayers({ slider, artwork, artworkShown, stepped = () => [] }) {
  let W = 0
  let H = 0
  let vignette = null
  let clockMs = 0
  let source = null // the picture scaled once to the size at which it covers its box
  let pictures = 0
  let drawn = ''
  let isHeld = false
  let release = null

  // Which of the slider's own layers the canvas stands in for; the stylesheet hides those.
  function mark(layers) {
    if (layers === drawn) return
    drawn = layers
    slider()?.setAttribute('data-drawn', layers)
  }

  function setUp(width, height) {
    W = width
    H = height
    vignette = drawVignette(W, H)
    mark('vignette')
  }

  // The artwork's box and its picture inside it, as the stylesheet lays them out (`cover`, placed
  // by its object-position), in the slider's pixels; and the drift's transform where the clock
  // stands, about the box's transform origin.
  function placement(img) {
    const style = getComputedStyle(img)
    const box = { x: parseFloat(style.left), y: parseFloat(style.top), w: parseFloat(style.width), h: parseFloat(style.height) }
    const scale = Math.max(box.w / img.naturalWidth, box.h / img.naturalHeight)
    const w = img.naturalWidth * scale
    const h = img.naturalHeight * scale
    const [px, py] = style.objectPosition.split(' ').map((v) => (v.endsWith('%') ? parseFloat(v) / 100 : 0.5))
    const [ox, oy] = style.transformOrigin.split(' ').map(parseFloat)
    const drift = new DOMMatrix()
      .translate(box.x + ox, box.y + oy)
      .multiply(new DOMMatrix(style.transform))
      .translate(-box.x - ox, -box.y - oy)
    return { x: box.x + (box.w - w) * px, y: box.y + (box.h - h) * py, w, h, drift }
  }

  // The first picture draws the image itself: scaling it once costs more than that whole picture,
  // and the frame in which the app takes the page over waits for it. The scaled copy is made at the
  // second.
  function drawArtwork(ctx, img) {
    const { x, y, w, h, drift } = placement(img)
    if (!source && pictures++ > 0 && typeof createImageBitmap === 'function') {
      source = 'pending'
      createImageBitmap(img, { resizeWidth: Math.round(w), resizeHeight: Math.round(h), resizeQuality: 'high' }).then(
        (bitmap) => (source = bitmap),
        () => (source = img),
      )
    }
    const picture = source && source !== 'pending' ? source : img
    ctx.setTransform(drift)
    ctx.drawImage(picture, x, y, w, h)
    ctx.setTransform(1, 0, 0, 1, 0, 0)
  }

  function under(ctx, elapsed) {
    clockMs += elapsed
    const img = artwork()
    for (const element of [img, ...stepped()]) {
      for (const animation of element?.getAnimations() ?? []) animation.currentTime = clockMs
    }
    const shown = artworkShown() && img?.complete && img.naturalWidth > 0
    mark(shown ? 'artwork vignette' : 'vignette')
    if (!shown) return false
    drawArtwork(ctx, img)
    return true
  }

  // The slider's pills (the tag and LEARN MORE) blur what lies behind them by 8 px; WebKit leaves
  // that out here, so the canvas draws it beneath them: the picture so far, blurred, in their
  // rounded boxes.
  function blurBehindPills(ctx) {
    const frame = slider()?.getBoundingClientRect()
    if (!frame) return
    for (const pill of slider().querySelectorAll('.s-tag, .s-btn')) {
      const r = pill.getBoundingClientRect()
      if (r.width === 0) continue
      const [x, y] = [r.left - frame.left, r.top - frame.top]
      ctx.save()
      ctx.beginPath()
      const radius = parseFloat(getComputedStyle(pill).borderTopLeftRadius) || 0
      if (ctx.roundRect) ctx.roundRect(x, y, r.width, r.height, radius)
      else ctx.rect(x, y, r.width, r.height)
      ctx.clip()
      const reach = PILL_BLUR * 3
      drawBlurred(ctx, x - reach, y - reach, r.width + 2 * reach, r.height + 2 * reach)
      ctx.restore()
    }
  }

  function over(ctx) {
    ctx.drawImage(vignette, 0, 0)
    blurBehindPills(ctx)
  }

  return {
    setUp,
    under,
    over,
    held: () => isHeld,
    onRelease: (fn) => (release = fn),
    hold(held) {
      isHeld = held
      if (!held) release?.()
    },
  }
}

const PILL_BLUR = 8

// Draws the canvas's own region (x, y, w, h) back onto it blurred by PILL_BLUR: through the
// context's filter where the engine has one, otherwise scaled down by the blur's size and back up,
// which smooths as much.
let region = null
function drawBlurred(ctx, x, y, w, h) {
  region ??= document.createElement('canvas')
  const regionCtx = region.getContext('2d')
  if ('filter' in CanvasRenderingContext2D.prototype) {
    region.width = w
    region.height = h
    regionCtx.drawImage(ctx.canvas, x, y, w, h, 0, 0, w, h)
    ctx.filter = `blur(${PILL_BLUR}px)`
    ctx.drawImage(region, x, y)
    ctx.filter = 'none'
    return
  }
  region.width = Math.max(1, Math.round(w / PILL_BLUR))
  region.height = Math.max(1, Math.round(h / PILL_BLUR))
  regionCtx.imageSmoothingQuality = 'high'
  regionCtx.drawImage(ctx.canvas, x, y, w, h, 0, 0, region.width, region.height)
  ctx.imageSmoothingQuality = 'high'
  ctx.drawImage(region, x, y, w, h)
}

// The vignette's gradient at 105 degrees, as CSS lays it: its line through the centre, long enough
// that the corners meet its ends. CSS mixes the stops premultiplied, so "transparent" takes each
// neighbour's colour on its side.
function drawVignette(W, H) {
  const canvas = document.createElement('canvas')
  canvas.width = W
  canvas.height = H
  const ctx = canvas.getContext('2d')
  const angle = (105 * Math.PI) / 180
  const [dx, dy] = [Math.sin(angle), -Math.cos(angle)]
  const half = (Math.abs(W * dx) + Math.abs(H * dy)) / 2
  const gradient = ctx.createLinearGradient(W / 2 - dx * half, H / 2 - dy * half, W / 2 + dx * half, H / 2 + dy * half)
  gradient.addColorStop(0, 'rgba(0,0,0,0.1)')
  gradient.addColorStop(0.3, 'rgba(0,0,0,0)')
  gradient.addColorStop(0.3, 'rgba(8,8,14,0)')
  gradient.addColorStop(1, 'rgba(8,8,14,0.75)')
  ctx.fillStyle = gradient
  ctx.fillRect(0, 0, W, H)
  return canvas
}
