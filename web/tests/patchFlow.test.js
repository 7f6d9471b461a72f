import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createFakeBridge, deferred, fail } from './support/fakeBridge.js'
import { composeBar, folder, patch, settle, upToDate } from './support/bar.js'

let fake
const start = (answers = {}, gameDir) => {
  fake = createFakeBridge({ answers: { ...upToDate(), ...answers } })
  fake.install(window)
  return composeBar(gameDir)
}
const seen = ({ status }) => [status.phase.value, status.statusText.value]

beforeEach(() => {
  vi.useFakeTimers()
  vi.setSystemTime(new Date('2026-08-26T17:30:05.123Z'))
  vi.spyOn(console, 'error').mockImplementation(() => {})
})
afterEach(() => vi.useRealTimers())

describe('runCheck', () => {
  const outdated = [patch('patch-A.MPQ'), patch('patch-B.MPQ'), patch('patch-C.MPQ')]
  it.each([
    ['no game folder', '', {}, ['idle', 'SET GAME DIRECTORY'], false, []],
    ['no client', undefined, { detect_game_dir: folder({ wow: false, missingLocale: 2 }) }, ['idle', 'DOWNLOAD CLIENT'], true, ['detect_game_dir']],
    ['two locale files missing', undefined, { detect_game_dir: folder({ missingLocale: 2 }) }, ['idle', 'MISSING 2 LOCALE FILES'], true, ['detect_game_dir']],
    ['one locale file missing', undefined, { detect_game_dir: folder({ missingLocale: 1 }) }, ['idle', 'MISSING 1 LOCALE FILE'], true, ['detect_game_dir']],
    ['no marker file', undefined, { detect_game_dir: folder({ lock: false }) }, ['ready', 'UP TO DATE'], false,
      ['detect_game_dir', 'write_marloch_lock', 'ensure_config_wtf', 'check_updates']],
    ['three outdated patches', undefined, { check_updates: { outdated, extras_moved: [] } }, ['ready', 'UP TO DATE'], false,
      ['detect_game_dir', 'ensure_config_wtf', 'check_updates', 'download_updates']],
  ])('%s', async (_, gameDir, answers, shown, offered, commands) => {
    const bar = start(answers, gameDir)
    await bar.flow.runCheck()
    expect(seen(bar)).toEqual(shown)
    expect(bar.status.clientOffered.value).toBe(offered)
    expect(fake.commands({ backendOnly: true })).toEqual(commands)
    for (const args of fake.argsOf('download_updates')) expect(args).toEqual({ gameDir: 'C:\\Games\\WoW', files: outdated })
  })

  it('shows UPDATING (0 / n) until the first download event', async () => {
    const download = deferred()
    const bar = start({ check_updates: { outdated: [patch('a'), patch('b'), patch('c')], extras_moved: [] }, download_updates: () => download.promise })
    const done = bar.flow.runCheck()
    await settle(vi)
    expect(seen(bar)).toEqual(['updating', 'UPDATING (0 / 3)'])
    download.resolve(null)
    await done
    expect(seen(bar)).toEqual(['ready', 'UP TO DATE'])
  })

  it.each([
    [1, 'MOVED 1 EXTRA PATCH TO BACKUP'],
    [3, 'MOVED 3 EXTRA PATCHES TO BACKUP'],
  ])('shows %i moved archives for two seconds', async (n, text) => {
    const moved = Array.from({ length: n }, (_, i) => `patch-${i}.MPQ`)
    const bar = start({ check_updates: { outdated: [patch('a')], extras_moved: moved } })
    bar.flow.runCheck()
    await settle(vi)
    await vi.advanceTimersByTimeAsync(1999)
    expect(seen(bar)).toEqual(['checking', text])
    expect(fake.argsOf('download_updates')).toHaveLength(0)
    await vi.advanceTimersByTimeAsync(1)
    expect(fake.argsOf('download_updates')).toHaveLength(1)
  })

  it.each([
    ['detect_game_dir', 'Check game folder'],
    ['write_marloch_lock', 'Prepare game folder'],
    ['ensure_config_wtf', 'Configure server connection'],
    ['check_updates', 'Check patch list'],
    ['download_updates', 'Download game patches'],
  ])('a failing %s ends in the error state with the step %s', async (command, step) => {
    const bar = start({
      detect_game_dir: folder({ lock: false }),
      check_updates: { outdated: [patch('a')], extras_moved: [] },
      [command]: fail('[FILE_LOCKED] Write download\nFile: C:\\Games\\WoW\\Data\\a'),
    })
    await bar.flow.runCheck()
    expect(seen(bar)).toEqual(['error', 'A game file is in use'])
    expect(bar.errors.lastError.value.stage).toBe(step)
    expect(bar.errors.retryTarget.value).toBe('patches')
    expect(fake.commands({ backendOnly: true }).at(-1)).toBe(command)
  })
})

describe('play', () => {
  const ready = async (answers) => {
    const bar = start(answers)
    await bar.flow.runCheck()
    fake.calls.length = 0
    return bar
  }
  it.each([
    ['nothing outdated', {}, ['check_updates', 'launch_game'], ['ready', 'UP TO DATE'], null],
    ['two outdated', { check_updates: { outdated: [patch('a'), patch('b')], extras_moved: [] } },
      ['check_updates', 'download_updates', 'launch_game'], ['ready', 'UP TO DATE'], null],
    ['verification fails', { check_updates: fail('[MANIFEST] Read patch list') }, ['check_updates'],
      ['error', 'The server returned an invalid patch list'], 'Verify patches before Play'],
    ['patch download fails', { check_updates: { outdated: [patch('a')], extras_moved: [] }, download_updates: fail('[DISK_FULL] Write') },
      ['check_updates', 'download_updates'], ['error', 'Not enough free disk space'], 'Verify patches before Play'],
    ['WoW.exe missing', { launch_game: fail('WoW.exe not found in: C:\\Games\\WoW') }, ['check_updates', 'launch_game'],
      ['error', 'The operation could not be completed'], 'Start WoW'],
  ])('%s', async (_, answers, commands, shown, step) => {
    const bar = await ready({})
    for (const [command, answer] of Object.entries(answers)) fake.answer(command, answer)
    bar.settings.launchMode = 'fullscreen'
    await bar.flow.play()
    expect(fake.commands({ backendOnly: true })).toEqual(commands)
    expect(seen(bar)).toEqual(shown)
    expect(bar.errors.lastError.value?.stage ?? null).toBe(step)
    if (commands.includes('launch_game')) {
      expect(fake.argsOf('launch_game')).toEqual([
        { gameDir: 'C:\\Games\\WoW', launchMode: 'fullscreen', resolution: '1920x1080', refresh: 60 },
      ])
    }
  })

  it('does nothing unless ready, and RETRY after a failed start runs the folder check', async () => {
    const bar = start({ launch_game: fail('WoW.exe not found in: C:\\Games\\WoW') })
    await bar.flow.play()
    expect(fake.calls).toEqual([])
    await bar.flow.runCheck()
    await bar.flow.play()
    fake.calls.length = 0
    await bar.errors.retry()
    expect(fake.commands({ backendOnly: true })[0]).toBe('detect_game_dir')
    expect(seen(bar)).toEqual(['ready', 'UP TO DATE'])
  })
})

describe('one flow at a time', () => {
  it('holds a requested check until the running download ends, keeping only one request', async () => {
    const download = deferred()
    const bar = start({ check_updates: { outdated: [patch('a')], extras_moved: [] }, download_updates: () => download.promise })
    bar.flow.runCheck()
    await settle(vi)
    bar.flow.requestCheck('D:\\Old')
    bar.flow.requestCheck('D:\\Saved')
    bar.flow.runCheck()
    await settle(vi)
    expect(fake.argsOf('detect_game_dir')).toHaveLength(1)
    // SETUP open again with a folder that is not saved: the held check keeps the saved one.
    bar.settings.gameDir = 'D:\\Typed'
    fake.answer('download_updates', null)
    download.resolve(null)
    await settle(vi)
    expect(fake.argsOf('detect_game_dir')).toEqual([{ gameDir: 'C:\\Games\\WoW' }, { gameDir: 'D:\\Saved' }])
    expect(fake.argsOf('download_updates')).toHaveLength(2)
    expect(bar.flow.busy.value).toBe(false)
  })
})

describe('the bar at the start of a step', () => {
  const finalDownloadEvent = { file: 'Data/a', file_index: 1, file_count: 1, bytes: 100, total_bytes: 100, speed_mbs: 0 }
  const percentShown = ({ status }) => (['checking', 'updating'].includes(status.phase.value) ? status.progressPercent.value : 0)

  it('a folder check starts at 0 %, not at the last download\'s 100 %', async () => {
    const bar = start({
      check_updates: { outdated: [patch('a')], extras_moved: [] },
      download_updates: () => {
        bar.flow.onDownloadProgress(finalDownloadEvent)
        return null
      },
    })
    await bar.flow.runCheck()
    expect(bar.status.progressPercent.value).toBe(100)
    fake.hold('detect_game_dir')
    const done = bar.flow.runCheck()
    await settle(vi)
    expect([...seen(bar), percentShown(bar)]).toEqual(['checking', 'CHECKING FILES...', 0])
    fake.release('detect_game_dir', folder())
    await done
  })

  it('PLAY\'s download starts at 0 %, not at its check\'s 100 %', async () => {
    const bar = start()
    await bar.flow.runCheck()
    fake.answer('check_updates', () => {
      bar.flow.onCheckProgress({ file: 'a', current: 1, total: 1 })
      return { outdated: [patch('a')], extras_moved: [] }
    })
    fake.hold('download_updates')
    const done = bar.flow.play()
    await settle(vi)
    expect([...seen(bar), percentShown(bar)]).toEqual(['updating', 'DOWNLOADING PATCHES (0 / 1)', 0])
    fake.release('download_updates', null)
    await done
  })
})

describe('togglePause', () => {
  it('flips the flag before the answer and ignores a failure', async () => {
    const bar = start({ pause_download: fail('no download') })
    bar.flow.togglePause()
    expect(bar.status.paused.value).toBe(true)
    bar.flow.togglePause()
    await settle(vi)
    expect(bar.status.paused.value).toBe(false)
    expect(fake.commands()).toEqual(['pause_download', 'resume_download'])
  })
})

describe('a download that ends while paused', () => {
  it.each([
    ['in the folder check', (bar) => bar.flow.runCheck()],
    ['in PLAY', async (bar) => {
      fake.queue('check_updates', { outdated: [], extras_moved: [] })
      await bar.flow.runCheck()
      return bar.flow.play()
    }],
  ])('%s leaves nothing paused for the next download', async (_, run) => {
    const download = deferred()
    const bar = start({ check_updates: { outdated: [patch('a')], extras_moved: [] }, download_updates: () => download.promise })
    const done = run(bar)
    await settle(vi)
    bar.flow.togglePause()
    download.resolve(null)
    await done
    expect([...seen(bar), bar.status.paused.value]).toEqual(['ready', 'UP TO DATE', false])
  })
})

describe('progress events', () => {
  const inPhase = (phase, client = false) => {
    const bar = start()
    bar.status.phase.value = phase
    bar.status.clientDownloading.value = client
    return bar
  }
  const download = (bytes, total_bytes, speed_mbs = 0, file_index = 1, file_count = 1) => ({
    file: 'Data/a', file_index, file_count, bytes, total_bytes, speed_mbs,
  })

  it('shows a check at most every 150 ms but always its final event', () => {
    const bar = inPhase('checking')
    bar.flow.onCheckProgress({ file: 'a', current: 0, total: 240 })
    expect(bar.status.statusText.value).toBe('CHECKING (0 / 240)')
    for (let current = 1; current < 240; current++) {
      vi.advanceTimersByTime(current % 2) // all within 150 ms of the shown one
      bar.flow.onCheckProgress({ file: 'a', current, total: 240 })
    }
    expect([bar.status.statusText.value, bar.status.progressPercent.value]).toEqual(['CHECKING (0 / 240)', 0])
    bar.flow.onCheckProgress({ file: 'a', current: 240, total: 240 })
    expect([bar.status.statusText.value, bar.status.progressPercent.value]).toEqual(['CHECKING (240 / 240)', 100])
  })

  it.each([
    ['a scan without a total', { current: 0, total: 0 }, 'SCANNING...', 0],
    ['a half rounded up', { current: 1, total: 8 }, 'CHECKING (1 / 8)', 13],
    ['a share rounded down', { current: 1, total: 3 }, 'CHECKING (1 / 3)', 33],
  ])('check event: %s', (_, event, text, percent) => {
    const bar = inPhase('checking')
    bar.flow.onCheckProgress({ file: 'a', ...event })
    expect([bar.status.statusText.value, bar.status.progressPercent.value]).toEqual([text, percent])
  })

  it('one clock for both events, and events of another phase are dropped', () => {
    const bar = inPhase('updating')
    bar.flow.onCheckProgress({ file: 'a', current: 1, total: 2 })
    expect(bar.status.statusText.value).toBe('CHECKING FILES...')
    bar.flow.onDownloadProgress(download(37, 100, 0, 2, 5))
    expect(bar.status.statusText.value).toBe('PATCHING (2 / 5) — 37%')
    bar.status.phase.value = 'checking'
    vi.advanceTimersByTime(149)
    bar.flow.onCheckProgress({ file: 'a', current: 1, total: 2 })
    expect(bar.status.statusText.value).toBe('PATCHING (2 / 5) — 37%')
    vi.advanceTimersByTime(1)
    bar.flow.onCheckProgress({ file: 'a', current: 1, total: 2 })
    expect(bar.status.statusText.value).toBe('CHECKING (1 / 2)')
  })

  it.each([
    ['the last file at 100 % is final', download(100, 100, 0, 3, 3), 'PATCHING (3 / 3) — 100%'],
    ['100 % of an earlier file is not', download(100, 100, 0, 2, 3), 'PATCHING (1 / 3) — 10%'],
    ['an unknown total shows 0 % and is never final', download(5, 0, 0, 3, 3), 'PATCHING (1 / 3) — 10%'],
  ])('download event right after a shown one: %s', (_, event, text) => {
    const bar = inPhase('updating')
    bar.flow.onDownloadProgress(download(10, 100, 0, 1, 3))
    bar.flow.onDownloadProgress(event)
    expect(bar.status.statusText.value).toBe(text)
  })

  it('smooths the speed with 0.2 and computes it for throttled events too', () => {
    const bar = inPhase('updating')
    bar.flow.onDownloadProgress(download(10, 100, 10))
    expect(bar.status.speedText.value).toBe('10.0 MB/s')
    bar.flow.onDownloadProgress(download(20, 100, 5))
    expect(bar.status.speedText.value).toBe('9.0 MB/s')
    expect(bar.status.statusText.value).toBe('PATCHING (1 / 1) — 10%')
  })

  it.each([
    ['2 MiB in a second', [[0, 0], [1000, 2 * 1048576]], '2.0 MB/s'],
    ['below 0.1 MiB/s', [[0, 5000], [1000, 5000 + 50000]], ''],
    ['no time passed keeps the text', [[0, 0], [1000, 1048576], [0, 2 * 1048576]], '1.0 MB/s'],
    ['bytes that went back start afresh', [[0, 0], [1000, 3 * 1048576], [1000, 1048576], [500, 1048576 + 524288]], '1.0 MB/s'],
  ])('patch events without a speed: %s', (_, steps, text) => {
    const bar = inPhase('updating')
    for (const [ms, bytes] of steps) {
      vi.advanceTimersByTime(ms)
      bar.flow.onDownloadProgress(download(bytes, 10 * 1048576))
    }
    expect(bar.status.speedText.value).toBe(text)
  })

  it('a client download event without a speed keeps the speed text', () => {
    const bar = inPhase('updating', true)
    bar.flow.onDownloadProgress(download(10, 100, 4))
    vi.advanceTimersByTime(1000)
    bar.flow.onDownloadProgress(download(100, 100, 0))
    expect([bar.status.statusText.value, bar.status.speedText.value]).toEqual(['DOWNLOADING CLIENT — 100%', '4.0 MB/s'])
  })
})
