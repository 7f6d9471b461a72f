import { describe, expect, it } from 'vitest'
import * as backend from '../src/backend.js'
import { createFakeBridge, fail } from './support/fakeBridge.js'

const files = [{ path: 'Data/patch-A.MPQ', url: 'https://cdn/patch-A.MPQ', size: 3, hash: null }]
const choice = { gameDir: 'C:\\WoW', launchMode: 'fullscreen', resolution: '2560x1440', refresh: 144 }

// Every command the page calls, with the argument object the backend's command table reads.
const table = [
  ['detectGameDir', ['C:\\WoW'], 'detect_game_dir', { gameDir: 'C:\\WoW' }],
  ['writeMarlochLock', ['C:\\WoW'], 'write_marloch_lock', { gameDir: 'C:\\WoW' }],
  ['ensureConfigWtf', ['C:\\WoW'], 'ensure_config_wtf', { gameDir: 'C:\\WoW' }],
  ['checkUpdates', ['C:\\WoW'], 'check_updates', { gameDir: 'C:\\WoW' }],
  ['downloadUpdates', ['C:\\WoW', files], 'download_updates', { gameDir: 'C:\\WoW', files }],
  ['downloadFullClient', ['C:\\WoW'], 'download_full_client', { gameDir: 'C:\\WoW' }],
  ['pauseDownload', [], 'pause_download', {}],
  ['resumeDownload', [], 'resume_download', {}],
  ['cancelDownload', [], 'cancel_download', {}],
  ['launchGame', [{ ...choice, autoUpdate: true }], 'launch_game', choice],
  ['getScreenResolution', [], 'get_screen_resolution', {}],
  ['getRefreshRates', [2560, 1440], 'get_refresh_rates', { width: 2560, height: 1440 }],
  ['fetchNews', [], 'fetch_news', {}],
  ['checkLauncherUpdate', [], 'check_launcher_update', {}],
  ['downloadUpdate', ['https://cdn/setup.exe'], 'download_update', { url: 'https://cdn/setup.exe' }],
  ['launchUpdate', ['1.0.95'], 'launch_update', { newVersion: '1.0.95' }],
]

describe('backend contract', () => {
  it.each(table)('%s sends %s with its argument keys', async (name, args, command, sent) => {
    const fake = createFakeBridge({ answers: { [command]: 'answer' } })
    fake.install(window)
    await expect(backend[name](...args)).resolves.toBe('answer')
    expect(fake.calls).toEqual([{ command, args: sent }])
  })

  it('rejects with the error text of a failed command', async () => {
    createFakeBridge({ answers: { check_updates: fail('[TIMEOUT] Check patch list') } }).install(window)
    await expect(backend.checkUpdates('C:\\WoW')).rejects.toBe('[TIMEOUT] Check patch list')
  })

  it.each([
    ['onCheckProgress', 'check-progress'],
    ['onDownloadProgress', 'download-progress'],
    ['onUpdaterProgress', 'updater-progress'],
  ])('%s listens to %s until stopped', async (name, event) => {
    const fake = createFakeBridge()
    fake.install(window)
    const seen = []
    const stop = await backend[name]((payload) => seen.push(payload))
    fake.emit(event, { bytes: 1 })
    fake.emit('other-event', { bytes: 2 })
    stop()
    expect(fake.emit(event, { bytes: 3 })).toBe(0)
    expect(seen).toEqual([{ bytes: 1 }])
  })
})

describe('fake bridge', () => {
  it('answers from its queue first, then the standing answer, and holds calls until released', async () => {
    const fake = createFakeBridge({ answers: { fetch_news: [] } })
    fake.install(window)
    fake.queue('fetch_news', fail('Cannot reach CDN: x'), [{ title: 'a' }])
    await expect(backend.fetchNews()).rejects.toBe('Cannot reach CDN: x')
    await expect(backend.fetchNews()).resolves.toEqual([{ title: 'a' }])
    await expect(backend.fetchNews()).resolves.toEqual([])
    fake.hold('cancel_download')
    const first = backend.cancelDownload()
    fake.release('cancel_download', fake.fail('[FILE_IO] x'))
    await expect(first).rejects.toBe('[FILE_IO] x')
    await expect(backend.cancelDownload()).rejects.toBe('[FILE_IO] x')
    await expect(backend.detectGameDir('C:\\')).rejects.toBe('fake bridge: no answer for detect_game_dir')
  })
})
