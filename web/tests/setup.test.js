import { beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { useSettings } from '../src/flows/settings.js'
import { useSetup } from '../src/flows/setup.js'
import { createFakeBridge, deferred, fail } from './support/fakeBridge.js'

let fake, page, setup, requestCheck
beforeEach(() => {
  fake = createFakeBridge({ answers: { get_refresh_rates: [144, 60] } })
  fake.install(window)
  page = useSettings()
  Object.assign(page.settings, { gameDir: 'C:\\WoW', launchMode: 'windowed', resolution: '1920x1080', refresh: 144 })
  requestCheck = vi.fn()
  setup = useSetup({ settings: page.settings, writeSettings: page.writeSettings, requestCheck })
  setup.openSetup()
})

describe('Save', () => {
  it.each([
    ['a browsed folder starts a check', async () => {
      fake.answer('dialog.open', 'D:\\Games\\WoW')
      await setup.browseGameDir()
    }, 'D:\\Games\\WoW', 1],
    ['an unchanged folder starts none', async () => {}, 'C:\\WoW', 0],
    ['a folder typed back to its text starts none', async () => {
      page.settings.gameDir = 'C:\\WoW2'
      page.settings.gameDir = 'C:\\WoW'
    }, 'C:\\WoW', 0],
    ['an emptied folder starts a check', async () => {
      page.settings.gameDir = ''
    }, '', 1],
  ])('%s', async (_, edit, gameDir, checks) => {
    await edit()
    setup.setLaunchMode('fullscreen')
    setup.toggleAutoUpdate()
    await setup.saveSettings()
    expect(fake.argsOf('store.set')).toEqual([
      { rid: 1, key: 'gameDir', value: gameDir },
      { rid: 1, key: 'launchMode', value: 'fullscreen' },
      { rid: 1, key: 'resolution', value: '1920x1080' },
      { rid: 1, key: 'refresh', value: 144 },
      { rid: 1, key: 'autoUpdate', value: false },
    ])
    expect(fake.commands().at(-1)).toBe('store.save')
    expect(fake.store.saved).toEqual({ gameDir, launchMode: 'fullscreen', resolution: '1920x1080', refresh: 144, autoUpdate: false })
    expect([setup.setupOpen.value, requestCheck.mock.calls]).toEqual([false, checks ? [[gameDir]] : []])
  })

  it('keeps the dialog open with the reason when the store cannot be written', async () => {
    fake.answer('store.save', fail('cannot write settings.json: No space left on device (os error 28)'))
    page.settings.gameDir = 'D:\\Other'
    await setup.saveSettings()
    expect(setup.setupOpen.value).toBe(true)
    expect(setup.saveError.value).toBe('cannot write settings.json: No space left on device (os error 28)')
    expect(requestCheck).not.toHaveBeenCalled()
    expect(page.settings.gameDir).toBe('D:\\Other')
  })
})

describe('closing without Save', () => {
  it('puts back the values the dialog opened with and writes nothing', async () => {
    page.settings.gameDir = 'D:\\Typed'
    setup.setLaunchMode('fullscreen')
    setup.pickResolution('1280x720')
    setup.pickRefresh(60)
    setup.toggleAutoUpdate()
    setup.closeSetup()
    expect({ ...page.settings }).toEqual({ gameDir: 'C:\\WoW', launchMode: 'windowed', resolution: '1920x1080', refresh: 144, autoUpdate: true })
    expect(fake.argsOf('store.set')).toEqual([])
    expect(setup.setupOpen.value).toBe(false)
  })
})

describe('controls', () => {
  it('Browse opens one folder dialog at a time and keeps the folder when it is dismissed or fails', async () => {
    const dialog = deferred()
    fake.answer('dialog.open', () => dialog.promise)
    const first = setup.browseGameDir()
    setup.browseGameDir()
    expect(setup.browsing.value).toBe(true)
    dialog.resolve(null)
    await first
    expect(fake.argsOf('dialog.open')).toEqual([{ title: 'Select WoW folder' }])
    fake.answer('dialog.open', fail('no portal'))
    await setup.browseGameDir()
    expect([setup.browsing.value, page.settings.gameDir]).toEqual([false, 'C:\\WoW'])
  })

  it('a drop-down closes only by its button or a pick, and a picked resolution reloads the rates', async () => {
    setup.toggleResolutionList()
    setup.closeSetup()
    setup.openSetup()
    expect(setup.resolutionListOpen.value).toBe(true)
    fake.answer('get_refresh_rates', [75, 60])
    setup.pickResolution('1280x720')
    expect(setup.resolutionListOpen.value).toBe(false)
    await nextTick()
    await Promise.resolve()
    await Promise.resolve()
    expect(fake.argsOf('get_refresh_rates').at(-1)).toEqual({ width: 1280, height: 720 })
    expect([page.refreshOptions.value, page.settings.refresh]).toEqual([[75, 60], 75])
    setup.toggleRefreshList()
    setup.toggleRefreshList()
    expect(setup.refreshListOpen.value).toBe(false)
  })
})
