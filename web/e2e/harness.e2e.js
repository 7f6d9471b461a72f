// The harness itself, on a fixture page: the fake bridge is in place before the page's scripts
// run, answers and recorded calls cross to the test, events reach the page, requests off the
// page's origin are refused, screenshots land in build/screenshots.
import { existsSync, rmSync } from 'node:fs'
import { fileURLToPath } from 'node:url'
import { afterAll, beforeAll, expect, it } from 'vitest'
import { startHarness } from './harness.js'

const fixture = (path) => fileURLToPath(new URL(`fixtures/${path}`, import.meta.url))
let harness

beforeAll(async () => {
  harness = await startHarness({ dist: fixture('page') })
})
afterAll(() => harness?.stop())

it('installs the bridge before the page runs and lets the test drive it', async () => {
  const page = await harness.open({
    answers: { 'app.version': 'from options' },
    prepare: (fake, suffix) => {
      fake.answer('app.version', () => `prepared ${suffix}`)
    },
    prepareArg: 'with an argument',
  })
  await page.page.waitForFunction(() => document.querySelector('#version').textContent !== '')
  expect(await page.page.textContent('#version')).toBe('prepared with an argument')
  await page.page.waitForFunction(() => window.__fake.listening('tick') === 1)
  expect(await page.fake((fake) => fake.commands())).toEqual(['app.version', 'event.listen'])

  await page.fake((fake, n) => fake.emit('tick', { n }), 7)
  await page.fake((fake) => fake.emit('tick', { n: 8 }))
  expect(await page.page.textContent('#events')).toBe('78')

  await page.page.waitForFunction(() => performance.getEntriesByType('resource').length > 0)
  expect(page.offOrigin).toEqual(['https://fonts.example.test/font.css'])

  const shot = await page.screenshot('harness-fixture')
  expect(existsSync(shot)).toBe(true)
  rmSync(shot)
  await page.close()
})

it('gives every page a fresh context', async () => {
  const first = await harness.open()
  await first.page.evaluate(() => localStorage.setItem('seen', 'yes'))
  await first.close()
  const second = await harness.open()
  expect(await second.page.evaluate(() => localStorage.getItem('seen'))).toBe(null)
  await second.close()
})

it('serves nothing outside the page folder', async () => {
  const page = await harness.open()
  const status = await page.page.evaluate(async () => (await fetch('/..%2F..%2F..%2Fpackage.json')).status)
  expect(status).toBe(404)
  await page.close()
})
