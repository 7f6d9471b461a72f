import { createApp } from 'vue'
import App from './App.vue'
import { pageFaces } from './firstPicture.js'
import './style.css'

// While a web font loads, WebKit lays text out in the system's fallback fonts, and looking those
// up for every face and size of the page costs more than the whole first frame. The page's Latin
// faces travel with it and load in a few milliseconds, so it mounts once the ones its text uses
// have (or failed): its first frame is drawn in its own fonts. Other subsets load when text needs
// them. It waits for the artwork's decode too (index.html starts it, see vite.config.js), so the
// slider's first picture draws a decoded image: an image still decoding off the page's thread
// would be left out of that picture.
const coversLatin = (face) =>
  face.unicodeRange.split(',').some((range) => {
    const [from, to = from] = range.trim().slice(2).split('-').map((n) => parseInt(n, 16))
    return from <= 0x41 && 0x41 <= to
  })
const usedByText = (face) =>
  pageFaces.some(
    ({ family, weights }) => face.family.replace(/["']/g, '') === family && weights.includes(Number(face.weight)),
  )
const faces = [...document.fonts].filter((face) => coversLatin(face) && usedByText(face))
Promise.allSettled([window.artworkDecoded, ...faces.map((face) => face.load())]).then(() =>
  createApp(App).mount('#app'),
)
