import { defineConfig } from 'vitest/config'

// Browser tests of the built page: one Chromium per test file, each test in a fresh context.
export default defineConfig({
  test: {
    root: new URL('.', import.meta.url).pathname,
    include: ['**/*.e2e.js'],
    environment: 'node',
    globalSetup: ['global-setup.js'],
    testTimeout: 60_000,
    hookTimeout: 120_000,
  },
})
