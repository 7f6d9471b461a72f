// What the page's first picture needs beyond its stylesheet: its markup, rendered at build time, the
// faces its text is set in and the slider's artwork, decoded. Their requests start with the
// document's (vite.config.js preloads them and starts the decode), so the picture is shown in its
// own fonts and holds the artwork, rather than a picture without it and the whole slider drawn again
// a step later.

// The stylesheet declares more weights of its two families than its rules use (Space Grotesk 400
// and 500, Inter 800); a face that no text uses is never fetched, and nothing waits for it.
export const pageFaces = [
  { family: 'Inter', weights: [400, 500, 600, 700] },
  { family: 'Space Grotesk', weights: [700] },
]

// Served from the site root beside the page.
export const artwork = '/bg.jpg'

// The document's own script, run as a plain script at the end of its body once its stylesheet
// applies (vite.config.js writes it there from the source of this function and of holdClicks, so
// they use nothing else). The picture is laid out, unseen, once the Latin faces that its text uses
// are in: while a web font loads, WebKit lays text out in the system's fallback fonts, and looking
// those up for every face and size of the page costs more than the whole first frame (other subsets
// load when text needs them). It is shown once the artwork is decoded too: an image still decoding
// off the page's thread would be left out of it. Once it has been drawn, the app's script (`entry`)
// loads and takes it over: run before, that script would hold the page's thread longer than the
// picture does, and the artwork's decode with it.
export function showFirstPicture(faces, entry) {
  const coversLatin = (face) =>
    face.unicodeRange.split(',').some((range) => {
      const [from, to = from] = range.trim().slice(2).split('-').map((n) => parseInt(n, 16))
      return from <= 0x41 && 0x41 <= to
    })
  const usedByText = (face) =>
    faces.some(
      ({ family, weights }) => face.family.replace(/["']/g, '') === family && weights.includes(Number(face.weight)),
    )
  const loads = [...document.fonts].filter((face) => coversLatin(face) && usedByText(face)).map((face) => face.load())
  const app = document.getElementById('app')
  window.releaseHeldClicks = holdClicks()
  Promise.allSettled(loads).then(() => {
    app.style.visibility = 'hidden'
    app.hidden = false
  })
  Promise.allSettled([window.artworkDecoded, ...loads]).then(() => {
    app.style.visibility = ''
    requestAnimationFrame(() => setTimeout(() => import(entry)))
  })
}

// Until the app has taken the picture over, a click on it would find no handler. It is held from
// now on, and the returned function gives each held click again to the element it was made on (one
// the app has not replaced) and stops holding.
export function holdClicks() {
  const held = []
  const hold = (event) => {
    event.preventDefault()
    event.stopImmediatePropagation()
    held.push(event.target)
  }
  document.addEventListener('click', hold, true)
  return () => {
    document.removeEventListener('click', hold, true)
    for (const target of held) {
      if (target.isConnected) target.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true }))
    }
  }
}
