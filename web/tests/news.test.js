import { beforeEach, describe, expect, it } from 'vitest'
import { openLink, useNews } from '../src/flows/news.js'
import { createFakeBridge, fail } from './support/fakeBridge.js'

const item = (n, extra = {}) => ({ title: `Item ${n}`, date: `May ${n}`, body: `Body ${n}`, tag: 'Update', url: `https://marloch.net/n${n}`, ...extra })
const items = (count) => Array.from({ length: count }, (_, i) => item(i + 1))
let fake
beforeEach(() => {
  fake = createFakeBridge()
  fake.install(window)
})

describe('news', () => {
  it('shows the built-in item until a fetch returns items, and keeps them when a later fetch fails or is empty', async () => {
    const news = useNews()
    fake.answer('fetch_news', fail('Cannot reach CDN: timeout'))
    await news.loadNews()
    expect(news.newsItems.value.map((i) => [i.tag, i.title, i.date, i.url])).toEqual([
      ['news', 'Release Date & Closed Beta', 'August 26, 2026', ''],
    ])
    fake.answer('fetch_news', [item(1, { tag: '' }), item(2, { tag: 'Update', date: '', url: '' })])
    await news.loadNews()
    expect(news.newsItems.value).toEqual([
      { tag: 'news', tagText: 'NEWS', title: 'Item 1', desc: 'Body 1', date: 'May 1', url: 'https://marloch.net/n1' },
      { tag: 'update', tagText: 'UPDATE', title: 'Item 2', desc: 'Body 2', date: '', url: '' },
    ])
    for (const answer of [[], fail('Invalid news file: x')]) {
      fake.answer('fetch_news', answer)
      await news.loadNews()
      expect(news.newsItems.value).toHaveLength(2)
    }
  })

  it.each([
    ['past the end of the new list', 4, 3, 0],
    ['within the new list', 1, 3, 1],
  ])('a refresh while standing %s', async (_, index, newCount, expected) => {
    const news = useNews()
    fake.answer('fetch_news', items(5))
    await news.loadNews()
    news.selectItem(index)
    fake.answer('fetch_news', items(newCount))
    await news.loadNews()
    expect(news.newsIndex.value).toBe(expected)
  })

  it('the arrows wrap around', async () => {
    const news = useNews()
    fake.answer('fetch_news', items(3))
    await news.loadNews()
    news.previousItem()
    expect(news.newsIndex.value).toBe(2)
    news.nextItem()
    expect(news.newsIndex.value).toBe(0)
  })

  it('openLink opens non-empty addresses and ignores a refusal', async () => {
    fake.answer('opener.open_url', fail('opening this URL is not allowed'))
    openLink('')
    openLink('https://marloch.net/vote')
    await Promise.resolve()
    expect(fake.argsOf('opener.open_url')).toEqual([{ url: 'https://marloch.net/vote' }])
  })
})
