// The page's look in Chromium: for each state of the look table, the page is brought there with
// the fake bridge and checked row by row (look/check.js, the same check the launcher's window test
// runs in WebKitGTK); a screenshot of each state goes to build/screenshots/chromium-<state>.png.
import { readFileSync } from 'node:fs'
import { afterAll, beforeAll, expect, it } from 'vitest'
import { startHarness } from './harness.js'

const look = (name) => readFileSync(new URL(`look/${name}`, import.meta.url), 'utf8')
const table = JSON.parse(look('look.json'))
const check = look('check.js')

// An answer {"error": text} is a failure with that text.
function answersOf(state) {
  const all = { ...table.answers, ...state.answers }
  const values = Object.fromEntries(Object.entries(all).filter(([, a]) => !a?.error))
  const errors = Object.fromEntries(Object.entries(all).flatMap(([c, a]) => (a?.error ? [[c, a.error]] : [])))
  return { values, errors }
}

let harness
beforeAll(async () => {
  harness = await startHarness()
})
afterAll(() => harness?.stop())

it.each(table.states.map((s) => [s.name, s]))('%s', async (name, state) => {
  const { values, errors } = answersOf(state)
  const page = await harness.open({
    store: state.store,
    answers: values,
    prepare: (fake, failing) => {
      for (const [command, text] of Object.entries(failing)) {
        fake.answer(command, () => {
          throw text
        })
      }
    },
    prepareArg: errors,
  })
  const problems = await page.page.evaluate(`${check}\nlookCheck(${JSON.stringify(table)}, ${JSON.stringify(name)})`)
  await page.screenshot(`chromium-${name}`)
  expect(problems).toEqual([])
  expect(page.offOrigin).toEqual([])
  await page.close()
})
