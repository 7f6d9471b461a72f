import { beforeEach, describe, expect, it } from 'vitest'
import { shortenError, useLauncherUpdate } from '../src/flows/launcherUpdate.js'
import { createFakeBridge, deferred, fail } from './support/fakeBridge.js'

const remote = (extra = {}) => ({ version: '1.0.95', url: 'https://cdn.test/setup.exe', notes: 'Faster checks', forced: false, ...extra })
let fake
beforeEach(() => {
  fake = createFakeBridge()
  fake.install(window)
})
const settle = async () => {
  for (let i = 0; i < 10; i++) await Promise.resolve()
}

describe('shortenError', () => {
  const long = 'x'.repeat(100)
  it.each([
    ['Download failed: ' + long, 'x'.repeat(80)],
    ['Installer not found', 'Installer not found'],
    ['Failed to start updater:\t  no such file', 'no such file'],
    ['first line\nsecond: line', 'first line\nsecond: line'],
    ['a: b: c', 'b: c'],
    ['Download failed: ' + 'x'.repeat(79) + '\u{1F600}tail', 'x'.repeat(79) + '\u{1F600}'],
  ])('%j', (text, shown) => expect(shortenError(text)).toBe(shown))
})

describe('launcher update', () => {
  it.each([
    ['an equal version', { available: false, remote: remote({ version: '1.0.94' }) }, null],
    ['a newer version', { available: true, remote: remote() }, remote()],
    ['a failed check', fail('Cannot reach CDN: dns'), null],
  ])('%s', async (_, answer, offer) => {
    fake.answer('check_launcher_update', answer)
    const update = useLauncherUpdate()
    await update.checkLauncherUpdate()
    expect(update.launcherUpdate.value).toEqual(offer)
  })

  it('downloads, hands over and shows progress; forced offers show the overlays by state', async () => {
    const download = deferred()
    fake.answer('check_launcher_update', { available: true, remote: remote({ forced: true }) })
    fake.answer('download_update', () => download.promise)
    fake.answer('launch_update', () => new Promise(() => {})) // the launcher ends
    const update = useLauncherUpdate()
    await update.checkLauncherUpdate()
    expect([update.requiredShown.value, update.failedShown.value]).toEqual([true, false])
    update.startLauncherUpdate()
    expect([update.updateState.value, update.requiredShown.value]).toEqual(['downloading', false])
    update.onUpdaterProgress({ bytes: 5, total_bytes: 0, speed_mbs: 4 })
    expect([update.updatePercent.value, update.updateSpeedText.value]).toEqual([0, '4.0 MB/s'])
    update.onUpdaterProgress({ bytes: 1, total_bytes: 8, speed_mbs: 0 })
    expect([update.updatePercent.value, update.updateSpeedText.value]).toEqual([13, '4.0 MB/s'])
    update.onUpdaterProgress({ bytes: 2, total_bytes: 8, speed_mbs: 9 })
    expect(update.updateSpeedText.value).toBe('5.0 MB/s')
    download.resolve('/tmp/pending-update.exe')
    await settle()
    expect(fake.calls.map((c) => [c.command, c.args])).toEqual([
      ['check_launcher_update', {}],
      ['download_update', { url: 'https://cdn.test/setup.exe' }],
      ['launch_update', { newVersion: '1.0.95' }],
    ])
  })

  it.each([
    ['the download', { download_update: fail('Download failed: HTTP 404 Not Found') }, 'HTTP 404 Not Found'],
    ['the hand-over', { download_update: 'x.exe', launch_update: fail('Failed to start updater: missing') }, 'missing'],
  ])('a failure of %s shows UPDATE FAILED; RETRY returns to the offer and DISMISS ends it', async (_, answers, shown) => {
    for (const [command, answer] of Object.entries(answers)) fake.answer(command, answer)
    const update = useLauncherUpdate()
    update.launcherUpdate.value = remote({ forced: true })
    update.startLauncherUpdate()
    await settle()
    expect([update.updateState.value, update.updateError.value, update.failedShown.value]).toEqual(['error', shown, true])
    update.retryUpdate()
    expect([update.updateState.value, update.requiredShown.value]).toEqual(['idle', true])
    update.updateState.value = 'error'
    update.dismissUpdate()
    expect([update.launcherUpdate.value, update.updateState.value]).toEqual([null, 'idle'])
    update.startLauncherUpdate()
    expect(update.updateState.value).toBe('idle')
  })
})
