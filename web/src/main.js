import { createApp } from 'vue'
import App from './App.vue'
import './style.css'

// While a web font loads, WebKit lays text out in the system's fallback fonts, and looking those
// up for every face and size of the page costs more than the whole first frame. The page's Latin
// faces travel with it and load in a few milliseconds, so it mounts once they have (or failed):
// its first frame is drawn in its own fonts. Other subsets load when text needs them.
const coversLatin = (face) =>
  face.unicodeRange.split(',').some((range) => {
    const [from, to = from] = range.trim().slice(2).split('-').map((n) => parseInt(n, 16))
    return from <= 0x41 && 0x41 <= to
  })
const latinFaces = [...document.fonts].filter(coversLatin)
Promise.allSettled(latinFaces.map((face) => face.load())).then(() => createApp(App).mount('#app'))
