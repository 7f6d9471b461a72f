import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { refreshLabel, snapRefreshRate, useSettings } from '../src/flows/settings.js'
import { createFakeBridge, deferred, fail } from './support/fakeBridge.js'

const defaultList = ['3840x2160', '2560x1440', '1920x1080', '1600x900', '1440x900', '1366x768', '1280x1024', '1280x720', '1024x768', '800x600']
let fake
const settle = async () => {
  for (let i = 0; i < 20; i++) await Promise.resolve()
}

beforeEach(() => vi.spyOn(console, 'error').mockImplementation(() => {}))
afterEach(() => vi.useRealTimers())

describe('refresh rates', () => {
  it.each([
    [59, 60], [62, 60], [58, 60], [57, 57], [143, 144], [119, 120], [73, 75], [77, 75],
    [50, 50], [85, 85], [163, 165], [240, 240], [238, 240], [0, 0],
  ])('%i Hz snaps to %i Hz', (rate, snapped) => expect(snapRefreshRate(rate)).toBe(snapped))

  it.each([[0, 'Auto'], [144, '144 Hz']])('%i reads %s', (rate, label) => expect(refreshLabel(rate)).toBe(label))
})

describe('settings at start-up', () => {
  const load = async ({ stored = {}, screen = '2560x1440', rates = { '2560x1440': [144, 60, 59, 143] }, answers = {} }) => {
    fake = createFakeBridge({
      store: stored,
      answers: {
        get_screen_resolution: screen,
        get_refresh_rates: ({ width, height }) => rates[`${width}x${height}`] ?? fail('no such mode'),
        ...answers,
      },
    })
    fake.install(window)
    const page = useSettings()
    const flows = { loadNews() {}, checkLauncherUpdate() {}, runCheck() {}, onUpdaterProgress() {}, onCheckProgress() {}, onDownloadProgress() {} }
    await page.startUp(flows)
    await settle()
    return page
  }

  it.each([
    ['a first start', {}, {}, { gameDir: '', launchMode: 'windowed', resolution: '2560x1440', refresh: 144, autoUpdate: true }],
    ['a wide screen goes in front of the list', {}, { screen: '3440x1440', rates: { '3440x1440': [100] } },
      { resolution: '3440x1440', refresh: 100 }, ['3440x1440', ...defaultList]],
    ['a stored resolution stays', { resolution: '1280x720' }, { rates: { '1280x720': [60] } }, { resolution: '1280x720', refresh: 60 }],
    ['an empty stored resolution is replaced', { resolution: '' }, {}, { resolution: '2560x1440' }],
    ['a stored rate that is offered', { refresh: 60 }, {}, { refresh: 60 }],
    ['a stored rate that is not offered', { refresh: 75 }, {}, { refresh: 144 }],
    ['a stored 0 gives way to an offered rate', { refresh: 0 }, {}, { refresh: 144 }],
    ['no screen and no rates', { refresh: 75 }, { screen: null, rates: {} }, { resolution: '1920x1080', refresh: 0 }, defaultList],
    ['stored values of the wrong type', { gameDir: 5, launchMode: 'borderless', refresh: '144', autoUpdate: 'no', resolution: 7 }, {},
      { gameDir: '', launchMode: 'windowed', resolution: '2560x1440', refresh: 144, autoUpdate: true }],
    ['stored values', { gameDir: 'D:\\WoW', launchMode: 'fullscreen', autoUpdate: false, resolution: '2560x1440', refresh: 60 }, {},
      { gameDir: 'D:\\WoW', launchMode: 'fullscreen', autoUpdate: false, refresh: 60 }],
    ['a store that cannot be opened', { gameDir: 'D:\\WoW' }, { answers: { 'store.load': fail('store file is not JSON') } },
      { gameDir: '', resolution: '2560x1440', refresh: 144 }],
  ])('%s', async (_, stored, world, expected, list) => {
    const page = await load({ stored, ...world })
    expect(page.settings).toMatchObject(expected)
    if (list) expect(page.resolutionOptions.value).toEqual(list)
    else expect(page.resolutionOptions.value).toEqual(defaultList)
  })

  it('runs the steps in order and stops listeners and timers at unmount', async () => {
    vi.useFakeTimers()
    fake = createFakeBridge({
      store: { gameDir: 'D:\\WoW' },
      answers: { get_screen_resolution: '1920x1080', get_refresh_rates: [60] },
    })
    fake.install(window)
    const mark = (name) => () => fake.calls.push({ command: name, args: {} })
    const page = useSettings()
    await page.startUp({
      loadNews: mark('loadNews'),
      checkLauncherUpdate: mark('checkLauncherUpdate'),
      runCheck: mark('runCheck'),
      onUpdaterProgress: mark('updater event'),
      onCheckProgress() {},
      onDownloadProgress() {},
    })
    expect(fake.calls.map((c) => c.command + (c.args.key ? ` ${c.args.key}` : '') + (c.args.event ? ` ${c.args.event}` : ''))).toEqual([
      'app.version', 'loadNews', 'store.load',
      'store.get gameDir', 'store.get launchMode', 'store.get resolution', 'store.get autoUpdate',
      'get_screen_resolution', 'store.get refresh', 'get_refresh_rates',
      'event.listen updater-progress', 'checkLauncherUpdate',
      'event.listen check-progress', 'event.listen download-progress', 'runCheck',
    ])
    expect(page.appVersion.value).toBe('1.0.94')
    fake.calls.length = 0
    await vi.advanceTimersByTimeAsync(600000)
    expect(fake.commands().sort()).toEqual(['checkLauncherUpdate', 'checkLauncherUpdate', 'loadNews'])
    fake.emit('updater-progress', { bytes: 1, total_bytes: 2, speed_mbs: 0 })
    expect(fake.commands().at(-1)).toBe('updater event')
    page.shutDown()
    fake.calls.length = 0
    await vi.advanceTimersByTimeAsync(600000)
    expect(fake.calls.filter((c) => c.command !== 'event.unlisten')).toEqual([])
    expect(['updater-progress', 'check-progress', 'download-progress'].map(fake.listening)).toEqual([0, 0, 0])
  })

  it('goes on when the version, the store and a listener fail', async () => {
    fake = createFakeBridge({
      answers: { 'app.version': fail('no'), 'store.load': fail('no'), 'event.listen': fail('refused'), get_screen_resolution: null, get_refresh_rates: [60] },
    })
    fake.install(window)
    const page = useSettings()
    const runCheck = vi.fn()
    await page.startUp({ loadNews() {}, checkLauncherUpdate() {}, runCheck, onUpdaterProgress() {}, onCheckProgress() {}, onDownloadProgress() {} })
    expect(runCheck).toHaveBeenCalledOnce()
    expect([page.appVersion.value, page.settings.refresh]).toEqual(['', 60])
    expect(fake.argsOf('event.listen')).toHaveLength(3)
  })
})

describe('loadRefreshRates', () => {
  const page = (rates) => {
    fake = createFakeBridge({ answers: { get_refresh_rates: rates } })
    fake.install(window)
    const settings = useSettings()
    settings.settings.refresh = 144
    return settings
  }

  it.each([
    ['moves a rate that is not offered to the highest', [60, 75], [75, 60], 75],
    ['keeps an offered rate', [60, 144, 120], [144, 120, 60], 144],
    ['offers nothing when the display reports nothing', [], [], 0],
    ['keeps the rate when the query fails', fail('no display'), [], 144],
  ])('%s', async (_, rates, offered, refresh) => {
    const { settings, refreshOptions } = page(rates)
    settings.resolution = '1280x720'
    await nextTick()
    await settle()
    expect(fake.argsOf('get_refresh_rates')).toEqual([{ width: 1280, height: 720 }])
    expect([refreshOptions.value, settings.refresh]).toEqual([offered, refresh])
  })

  it('asks nothing for a resolution that is not WxH', async () => {
    const { settings, refreshOptions, loadRefreshRates } = page([60])
    refreshOptions.value = [144]
    settings.resolution = '1280 x 720'
    await loadRefreshRates()
    expect([fake.calls, refreshOptions.value, settings.refresh]).toEqual([[], [], 144])
  })

  it('drops the answer for a resolution the player has already left', async () => {
    const slow = deferred()
    const { settings, refreshOptions } = page(({ width }) => (width === 1280 ? slow.promise : [144, 60]))
    settings.resolution = '1280x720'
    await nextTick()
    settings.resolution = '2560x1440'
    await nextTick()
    await settle()
    slow.resolve([50])
    await settle()
    expect([refreshOptions.value, settings.refresh]).toEqual([[144, 60], 144])
  })
})
