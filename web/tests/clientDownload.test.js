import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createFakeBridge, deferred, fail } from './support/fakeBridge.js'
import { composeBar, folder, settle, upToDate } from './support/bar.js'

let fake
const offered = async (answers = {}) => {
  fake = createFakeBridge({ answers: { ...upToDate(), detect_game_dir: folder({ wow: false }), ...answers } })
  fake.install(window)
  const bar = composeBar()
  await bar.flow.runCheck()
  fake.calls.length = 0
  return bar
}
const view = ({ status }) => ({
  phase: status.phase.value,
  text: status.statusText.value,
  percent: status.progressPercent.value,
  speed: status.speedText.value,
  offered: status.clientOffered.value,
  downloading: status.clientDownloading.value,
})

beforeEach(() => {
  vi.useFakeTimers()
  vi.spyOn(console, 'error').mockImplementation(() => {})
})
afterEach(() => vi.useRealTimers())

describe('client download', () => {
  it('shows 0 % at once, downloads after cancel and 200 ms, then writes the marker and checks the folder', async () => {
    const bar = await offered()
    bar.status.speedAverage.value = 7
    const done = bar.client.startClientDownload()
    expect(view(bar)).toMatchObject({ phase: 'updating', text: 'DOWNLOADING CLIENT — 0%', downloading: true })
    expect(bar.status.speedAverage.value).toBe(0)
    await settle(vi)
    expect(fake.commands({ backendOnly: true })).toEqual(['cancel_download'])
    await vi.advanceTimersByTimeAsync(199)
    expect(fake.commands({ backendOnly: true })).toEqual(['cancel_download'])
    fake.answer('detect_game_dir', folder())
    await vi.advanceTimersByTimeAsync(1)
    await done
    await settle(vi)
    expect(fake.commands({ backendOnly: true })).toEqual([
      'cancel_download', 'download_full_client', 'write_marloch_lock',
      'detect_game_dir', 'ensure_config_wtf', 'check_updates',
    ])
    expect(fake.argsOf('download_full_client')).toEqual([{ gameDir: 'C:\\Games\\WoW' }])
    expect(view(bar)).toMatchObject({ phase: 'ready', text: 'UP TO DATE', offered: false, downloading: false })
  })

  // Cancel pressed while each step is open: no later step is sent, and the offer comes back.
  it.each([
    ['the first cancel request', 'cancel_download', ['cancel_download', 'cancel_download']],
    ['the 200 ms wait', null, ['cancel_download', 'cancel_download']],
    ['the download', 'download_full_client', ['cancel_download', 'download_full_client', 'cancel_download']],
  ])('cancel during %s', async (_, heldCommand, commands) => {
    const held = deferred()
    const bar = await offered(heldCommand ? { [heldCommand]: () => held.promise } : {})
    const done = bar.client.startClientDownload()
    await vi.advanceTimersByTimeAsync(heldCommand === 'download_full_client' ? 200 : heldCommand ? 0 : 100)
    fake.answer('cancel_download', null)
    await bar.client.cancelClientDownload()
    expect(view(bar)).toEqual({ phase: 'idle', text: 'DOWNLOAD CLIENT', percent: 0, speed: '', offered: true, downloading: false })
    expect(bar.flow.busy.value).toBe(true) // until the running command answers
    held.resolve(null)
    await vi.advanceTimersByTimeAsync(200)
    await done
    expect(fake.commands({ backendOnly: true })).toEqual(commands)
    expect(bar.flow.busy.value).toBe(false)
    expect(view(bar)).toMatchObject({ phase: 'idle', text: 'DOWNLOAD CLIENT', offered: true })
  })

  // The engine clears the pause flag when it starts, so a pause pressed before then does not hold it.
  it.each([
    ['the first cancel request', 'cancel_download'],
    ['the 200 ms wait', null],
  ])('a pause pressed during %s gives way when the download starts', async (_, heldCommand) => {
    const held = deferred()
    const bar = await offered({ download_full_client: () => new Promise(() => {}), ...(heldCommand ? { [heldCommand]: () => held.promise } : {}) })
    bar.client.startClientDownload()
    await vi.advanceTimersByTimeAsync(heldCommand ? 0 : 100)
    bar.flow.togglePause()
    expect(bar.status.paused.value).toBe(true)
    held.resolve(null)
    await vi.advanceTimersByTimeAsync(200)
    expect(fake.commands({ backendOnly: true })).toEqual(['cancel_download', 'pause_download', 'download_full_client'])
    expect(bar.status.paused.value).toBe(false)
  })

  it('ignores a second press while one runs and a press without a folder', async () => {
    const bar = await offered()
    bar.client.startClientDownload()
    bar.client.startClientDownload()
    await vi.advanceTimersByTimeAsync(200)
    expect(fake.argsOf('download_full_client')).toHaveLength(1)
    bar.settings.gameDir = ''
    bar.status.clientDownloading.value = false
    bar.client.startClientDownload()
    expect(fake.argsOf('download_full_client')).toHaveLength(1)
  })

  it.each(['cancel_download', 'download_full_client', 'write_marloch_lock'])(
    'a failing %s shows the error, and RETRY downloads again',
    async (command) => {
      const bar = await offered({ [command]: fail('[NETWORK] Download game client') })
      bar.client.startClientDownload()
      await vi.advanceTimersByTimeAsync(200)
      expect(view(bar)).toMatchObject({ phase: 'error', text: 'Cannot reach the download server', offered: true, downloading: false })
      expect(bar.errors.lastError.value.support).toContain('\nStep: Download game client\n')
      fake.answer(command, null)
      fake.calls.length = 0
      bar.errors.retry()
      await vi.advanceTimersByTimeAsync(200)
      expect(fake.commands({ backendOnly: true }).slice(0, 2)).toEqual(['cancel_download', 'download_full_client'])
    },
  )
})
