// Clicks on the pre-rendered first picture, before the app has taken it over.
import { describe, expect, it } from 'vitest'
import { holdClicks } from '../src/firstPicture.js'

describe('a click before the app is live', () => {
  it('reaches no handler and no default action, and is given again to its element once the app is', () => {
    document.body.innerHTML =
      '<a href="https://example.test/">link</a><button><svg><path></path></svg></button><span>replaced</span>'
    const [link, path, replaced] = ['a', 'path', 'span'].map((s) => document.querySelector(s))
    const seen = []
    const record = (event) => seen.push([event.currentTarget.localName, event.target.localName])
    for (const element of [link, document.querySelector('button'), replaced]) element.addEventListener('click', record)

    const release = holdClicks()
    const clicks = [link, path, replaced].map((target) => {
      const click = new MouseEvent('click', { bubbles: true, cancelable: true })
      target.dispatchEvent(click)
      return click
    })
    replaced.remove()
    expect(seen).toEqual([])
    expect(clicks.map((c) => c.defaultPrevented)).toEqual([true, true, true])

    release()
    expect(seen).toEqual([
      ['a', 'a'],
      ['button', 'path'],
    ])
    link.click()
    expect(seen).toHaveLength(3)
  })
})
