import { createApp, createSSRApp } from 'vue'
import App from './App.vue'
import './style.css'

// Loaded once the document's own first picture has been drawn (firstPicture.js): the app takes it
// over, and the clicks held until then reach it. Without a picture in the document (the development
// server) the app draws its own.
const root = document.getElementById('app')
if (root.hasChildNodes()) {
  createSSRApp(App).mount(root)
  root.setAttribute('data-v-app', '') // as createApp marks the element it mounts on
} else {
  createApp(App).mount(root)
}
window.releaseHeldClicks()
