// The player's main click paths through the built page in Chromium, over the fake bridge; each
// state that a path reaches is saved as a screenshot in build/screenshots.
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { startHarness } from './harness.js'
import { folder, patch, upToDate } from '../tests/support/answers.js'

const world = {
  ...upToDate(),
  get_screen_resolution: '1920x1080',
  get_refresh_rates: [144, 60],
  fetch_news: [
    { title: 'Season of the Gloamrift', date: 'September 5, 2026', body: 'The realm opens its gates.', tag: 'Season', url: 'https://marloch.net/news/1' },
    { title: 'Patch 1.2 notes', date: 'September 1, 2026', body: 'Fixes and balance.', tag: 'Patch', url: '' },
  ],
  check_launcher_update: { available: false, remote: null },
}
const installed = { gameDir: 'C:\\Games\\WoW', launchMode: 'windowed', resolution: '1920x1080', refresh: 144, autoUpdate: true }

let harness
beforeAll(async () => {
  harness = await startHarness()
})
afterAll(() => harness?.stop())

async function open(options) {
  const view = await harness.open(options)
  const { page } = view
  view.shows = (selector, text) =>
    page.waitForFunction(([s, t]) => document.querySelector(s)?.textContent.trim() === t, [selector, text])
  view.text = async (selector) => (await page.textContent(selector)).trim()
  view.click = (selector) => page.click(selector)
  view.commands = () => view.fake((fake) => fake.commands({ backendOnly: true }))
  // A state's picture once every region that comes or goes, and every control that changes its
  // look, has finished its transition (the endless animations go on).
  view.shot = async (name) => {
    await page.waitForFunction(
      () =>
        !document.querySelector('[class*="-enter-"], [class*="-leave-"]') &&
        document.getAnimations().every((a) => !(a instanceof CSSTransition)),
    )
    return view.screenshot(name)
  }
  return view
}

describe('click paths', () => {
  it('first start without settings asks for the game folder', async () => {
    const view = await open({ store: {}, answers: world })
    await view.shows('.b-status', 'SET GAME DIRECTORY')
    expect(await view.page.isDisabled('.b-play')).toBe(true)
    expect(await view.text('.b-play')).toBe('PLAY')
    expect(await view.text('.sd-ver')).toBe('v1.0.94')
    await view.shot('first-start')
    await view.close()
  })

  it('the first picture comes with the document, the app takes it over in place, and a click before that counts', async () => {
    const view = await open({
      store: {},
      answers: world,
      // Where the picture is first shown, before the app is live: its title bar is kept, the
      // console watched, and SETUP clicked.
      prepare: () => {
        window.__firstPicture = { logged: [] }
        const error = console.error
        console.error = (...args) => {
          window.__firstPicture.logged.push(args.join(' '))
          error(...args)
        }
        new MutationObserver((_, observer) => {
          const app = document.getElementById('app')
          if (!app || app.hidden || app.style.visibility === 'hidden') return
          observer.disconnect()
          window.__firstPicture.titlebar = document.getElementById('titlebar')
          window.__firstPicture.liveWhenShown = app.hasAttribute('data-v-app')
          document.querySelector('.b-setup').click()
        }).observe(document, { subtree: true, attributes: true, attributeFilter: ['hidden', 'style'] })
      },
    })
    await view.page.waitForSelector('.modal .setting-row')
    expect(
      await view.page.evaluate(() => ({
        ...window.__firstPicture,
        titlebar: window.__firstPicture.titlebar?.isConnected && document.getElementById('titlebar') === window.__firstPicture.titlebar,
      })),
    ).toEqual({ titlebar: true, liveWhenShown: false, logged: [] })
    await view.close()
  })

  it('SETUP, Browse and Save check the new folder, patch it, and PLAY starts the game', async () => {
    const view = await open({
      store: {},
      answers: {
        ...world,
        'dialog.open': 'C:\\Games\\WoW',
        check_updates: { outdated: [patch('patch-A.MPQ'), patch('patch-B.MPQ')], extras_moved: [] },
      },
      prepare: (fake) => fake.hold('download_updates'),
    })
    await view.shows('.b-status', 'SET GAME DIRECTORY')
    await view.click('.b-setup')
    await view.page.waitForSelector('.modal .setting-row')
    await view.click('.setting-browse')
    await view.page.waitForFunction(() => document.querySelector('.setting-input').value === 'C:\\Games\\WoW')
    await view.click('.custom-select-btn >> nth=1')
    await view.page.waitForSelector('.custom-select-list')
    await view.shot('setup')
    await view.click('.custom-select-item >> text=60 Hz')
    await view.click('.pill-btn >> text=Fullscreen')
    await view.click('.modal-footer .modal-save')
    await view.shows('.b-status', 'UPDATING (0 / 2)')
    await view.fake((fake) =>
      fake.emit('download-progress', { file: 'Data/patch-B.MPQ', file_index: 2, file_count: 2, bytes: 150, total_bytes: 300, speed_mbs: 6.5 }),
    )
    await view.shows('.b-status', 'PATCHING (2 / 2) — 50%')
    expect(await view.text('.b-pct')).toBe('6.5 MB/s')
    await view.shot('patching')
    await view.fake((fake) => fake.release('download_updates', null))
    await view.shows('.b-status', 'UP TO DATE')
    await view.shot('up-to-date')
    expect(await view.fake((fake) => fake.store.saved)).toEqual({
      gameDir: 'C:\\Games\\WoW', launchMode: 'fullscreen', resolution: '1920x1080', refresh: 60, autoUpdate: true,
    })

    await view.fake((fake) => fake.answer('check_updates', { outdated: [], extras_moved: [] }))
    await view.click('.b-play.ready')
    await view.page.waitForFunction(() => window.__fake.argsOf('launch_game').length === 1)
    expect(await view.fake((fake) => fake.argsOf('launch_game'))).toEqual([
      { gameDir: 'C:\\Games\\WoW', launchMode: 'fullscreen', resolution: '1920x1080', refresh: 60 },
    ])
    await view.shows('.b-status', 'UP TO DATE')
    await view.shot('play')
    await view.close()
  })

  it('an error opens its details; COPY DETAILS copies them and RETRY checks again', async () => {
    const view = await open({
      store: installed,
      answers: world,
      prepare: (fake) =>
        fake.answer('check_updates', fake.fail('[TIMEOUT] Check patch list\nURL: https://cdn.test/MainPatches/patches-manifest.json')),
    })
    await view.shows('.b-status', 'The download server stopped responding')
    await view.page.waitForSelector('section.diagnostic-modal')
    await view.shot('error-details')
    await view.page.keyboard.press('Escape')
    await view.page.waitForSelector('section.diagnostic-modal', { state: 'detached' })
    await view.shot('error')
    await view.click('.error-details-link')
    await view.click('.diagnostic-actions .modal-cancel')
    await view.shows('.diagnostic-actions .modal-cancel', 'COPIED')
    const [copied] = await view.fake((fake) => fake.argsOf('clipboard.writeText'))
    expect(copied.text).toMatch(/^Marloch Launcher 1\.0\.94\nTime: \S+Z\nStep: Check patch list\nGame folder: C:\\Games\\WoW\n\[TIMEOUT\]/)
    await view.shot('error-copied')
    await view.fake((fake) => fake.answer('check_updates', { outdated: [], extras_moved: [] }))
    await view.click('.diagnostic-actions .modal-save')
    await view.shows('.b-status', 'UP TO DATE')
    expect(await view.page.$('.modal-overlay')).toBe(null)
    await view.close()
  })

  it('DOWNLOAD CLIENT, pause, resume, cancel, and a new download that resumes to the end', async () => {
    const view = await open({
      store: installed,
      answers: { ...world, detect_game_dir: folder({ wow: false }) },
      prepare: (fake) => fake.hold('download_full_client'),
    })
    await view.shows('.b-status', 'DOWNLOAD CLIENT')
    await view.shot('client-offered')
    await view.click('.b-play.ready')
    await view.page.waitForFunction(() => window.__fake.argsOf('download_full_client').length === 1)
    const progress = (bytes) =>
      view.fake((fake, b) => fake.emit('download-progress', { file: 'Data/common.MPQ', file_index: 3, file_count: 9, bytes: b, total_bytes: 1000, speed_mbs: 12.5 }), bytes)
    await progress(420)
    await view.shows('.b-status', 'DOWNLOADING CLIENT — 42%')
    await view.shot('client-downloading')
    await view.click('.b-pause[title="Pause download"]')
    await view.page.waitForSelector('.b-pause[title="Resume download"]')
    await view.shot('client-paused')
    await view.click('.b-pause[title="Resume download"]')
    await view.page.waitForSelector('.b-pause[title="Pause download"]')
    await view.click('.b-cancel')
    await view.shows('.b-status', 'DOWNLOAD CLIENT')
    await view.fake((fake) => fake.release('download_full_client', null))
    await view.page.waitForFunction(() => !document.querySelector('.b-play').disabled)
    await view.shot('client-cancelled')
    const sent = await view.commands()
    expect(sent.slice(sent.indexOf('detect_game_dir'))).toEqual([
      'detect_game_dir', 'cancel_download', 'download_full_client', 'pause_download', 'resume_download', 'cancel_download',
    ])

    await view.fake((fake) => {
      fake.hold('download_full_client')
      fake.answer('detect_game_dir', { has_wow_files: true, has_marloch_lock: true, missing_base: [], missing_locale: [] })
    })
    await view.click('.b-play.ready')
    await view.page.waitForFunction(() => window.__fake.argsOf('download_full_client').length === 2)
    // The final event is always shown, whatever the display clock says.
    await view.fake((fake) =>
      fake.emit('download-progress', { file: 'Data/last.MPQ', file_index: 9, file_count: 9, bytes: 1000, total_bytes: 1000, speed_mbs: 0 }),
    )
    await view.shows('.b-status', 'DOWNLOADING CLIENT — 100%')
    await view.fake((fake) => fake.release('download_full_client', null))
    await view.shows('.b-status', 'UP TO DATE')
    expect((await view.commands()).slice(-6)).toEqual([
      'cancel_download', 'download_full_client', 'write_marloch_lock', 'detect_game_dir', 'ensure_config_wtf', 'check_updates',
    ])
    await view.close()
  })

  it('the update banner, and the forced overlay over the whole page', async () => {
    const offer = { version: '1.0.95', url: 'https://cdn.test/setup.exe', notes: 'Faster folder checks', forced: false }
    let view = await open({ store: installed, answers: { ...world, check_launcher_update: { available: true, remote: offer } } })
    await view.page.waitForSelector('.update-banner .ub-skip')
    await view.shows('.b-status', 'UP TO DATE')
    await view.shot('update-banner')
    await view.close()

    view = await open({
      store: installed,
      answers: { ...world, check_launcher_update: { available: true, remote: { ...offer, forced: true } } },
      prepare: (fake) => fake.hold('download_update'),
    })
    await view.shows('.forced-title', 'UPDATE REQUIRED')
    await view.shot('update-forced')
    await view.click('.forced-btn')
    await view.page.waitForSelector('.forced-overlay', { state: 'detached' })
    await view.fake((fake) => fake.emit('updater-progress', { bytes: 300, total_bytes: 1000, speed_mbs: 4.2 }))
    await view.shows('.update-banner .ub-text', 'DOWNLOADING UPDATE — 30% · 4.2 MB/s')
    await view.shot('update-downloading')
    await view.fake((fake) => fake.release('download_update', fake.fail('Download failed: connection reset by peer')))
    await view.shows('.forced-title', 'UPDATE FAILED')
    expect(await view.text('.forced-error')).toBe('connection reset by peer')
    await view.shot('update-failed')
    await view.close()
  })
})
