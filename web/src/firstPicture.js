// What the page's first picture needs beyond its script and stylesheet: the faces its text is set
// in and the slider's artwork, decoded. Their requests start with the document's (vite.config.js
// preloads them and starts the decode), so the page mounts in its own fonts (main.js) and the
// slider's first picture holds the artwork, rather than a picture without it and the whole slider
// drawn again a step later.

// The stylesheet declares more weights of its two families than its rules use (Space Grotesk 400
// and 500, Inter 800); a face that no text uses is never fetched, and nothing waits for it.
export const pageFaces = [
  { family: 'Inter', weights: [400, 500, 600, 700] },
  { family: 'Space Grotesk', weights: [700] },
]

// Served from the site root beside the page.
export const artwork = '/bg.jpg'
