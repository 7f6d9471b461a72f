// The server's news, shown in the slider and in the list beside it; one built-in item stands in
// until a fetch returns some.
import { computed, ref } from 'vue'
import * as backend from '../backend.js'
import { openUrl } from '../shell.js'

export const builtInNews = [
  {
    tag: 'news',
    title: 'Release Date & Closed Beta',
    desc: 'Marloch-WoW opens on September 5 at 19:30 CEST. A small closed beta for 5-6 players begins September 1 to help us catch the remaining issues before release.',
    date: 'August 26, 2026',
    url: '',
  },
]

// Opens an address in the system's browser; a refused or failed opening is not reported.
export function openLink(url) {
  if (url) openUrl(url).catch(() => {})
}

export function useNews() {
  const fetchedNews = ref([])
  const newsIndex = ref(0)

  const newsItems = computed(() =>
    (fetchedNews.value.length === 0
      ? builtInNews
      : fetchedNews.value.map((item) => ({
          tag: item.tag.toLowerCase() || 'news',
          title: item.title,
          desc: item.body,
          date: item.date,
          url: item.url,
        }))
    ).map((item) => ({ ...item, tagText: item.tag.toUpperCase() })),
  )
  const currentItem = computed(() => newsItems.value[newsIndex.value])

  async function loadNews() {
    let items
    try {
      items = await backend.fetchNews()
    } catch {
      return
    }
    if (!Array.isArray(items) || items.length === 0) return
    fetchedNews.value = items
    if (newsIndex.value >= items.length) newsIndex.value = 0
  }

  const count = () => newsItems.value.length
  return {
    newsItems,
    newsIndex,
    currentItem,
    loadNews,
    previousItem: () => (newsIndex.value = (newsIndex.value - 1 + count()) % count()),
    nextItem: () => (newsIndex.value = (newsIndex.value + 1) % count()),
    selectItem: (index) => (newsIndex.value = index),
  }
}
