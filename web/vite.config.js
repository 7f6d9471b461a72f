import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'

// The launcher embeds the build output and serves it from its own origin, so every asset path is
// absolute from the site root.
export default defineConfig({
  plugins: [vue()],
  base: '/',
  server: { port: 5173, strictPort: true },
  build: { outDir: 'dist', emptyOutDir: true },
})
