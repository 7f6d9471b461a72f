import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { mount } from '@vue/test-utils'
import App from '../src/App.vue'
import { createFakeBridge, deferred, fail } from './support/fakeBridge.js'
import { folder, patch, upToDate } from './support/bar.js'

let fake, wrapper
const settle = () => vi.advanceTimersByTimeAsync(0)
async function open({ store = { gameDir: 'C:\\Games\\WoW' }, answers = {} } = {}) {
  fake = createFakeBridge({
    store,
    answers: {
      ...upToDate(),
      get_screen_resolution: '1920x1080',
      get_refresh_rates: [144, 60],
      fetch_news: [],
      check_launcher_update: { available: false, remote: null },
      ...answers,
    },
  })
  fake.install(window)
  wrapper = mount(App, { attachTo: document.body })
  await settle()
  return wrapper
}
const text = (selector) => wrapper.find(selector).text()
const buttons = () =>
  wrapper.findAll('.b-right button').map((b) => [b.classes().join(' '), b.attributes('title') ?? b.text(), b.element.disabled])

beforeEach(() => {
  vi.useFakeTimers()
  vi.spyOn(console, 'error').mockImplementation(() => {})
})
afterEach(() => {
  wrapper?.unmount()
  vi.useRealTimers()
})

describe('the page', () => {
  it('first start: no folder, PLAY disabled, the built-in news and the version', async () => {
    await open({ store: {} })
    expect(wrapper.find('.b-status').classes()).toEqual(['b-status', 'idle'])
    expect(text('.b-status')).toBe('SET GAME DIRECTORY')
    expect(buttons()).toEqual([['b-setup', 'Setup', false], ['b-play', 'PLAY', true]])
    expect(text('.s-tag')).toBe('NEWS')
    expect(wrapper.find('.s-tag').classes()).toEqual(['s-tag', 'news'])
    expect(wrapper.find('h2.s-title').text()).toBe('Release Date & Closed Beta')
    expect(wrapper.find('.s-btn').exists()).toBe(false)
    expect(wrapper.findAll('.s-dot').map((d) => d.classes())).toEqual([['s-dot', 'on']])
    expect(text('p.sd-date')).toBe('August 26, 2026')
    expect(text('.sd-ver')).toBe('v1.0.94')
    expect(fake.commands({ backendOnly: true })).not.toContain('detect_game_dir')
  })

  it('marks the title bar, the logo, the link row and the button group as drag regions', async () => {
    await open()
    const marked = wrapper.findAll('[data-drag-region]').map((e) => e.attributes('id') ?? e.classes()[0])
    expect(marked).toEqual(['titlebar', 't-logo', 't-nav', 't-ctrl'])
    expect(wrapper.find('.t-nav').element.tagName).toBe('NAV')
    expect(wrapper.findAll('.t-sep').map((s) => s.text())).toEqual(['·', '·', '·'])
  })

  it.each([
    ['HOME', 'https://marloch.net/'],
    ['DISCORD', 'https://marloch.net/discord'],
    ['DONATE', 'https://marloch.net/donate'],
    ['VOTE', 'https://marloch.net/vote'],
  ])('the link %s opens %s in the browser', async (label, url) => {
    await open()
    const link = wrapper.findAll('a.t-link').find((a) => a.text() === label)
    const click = new MouseEvent('click', { bubbles: true, cancelable: true })
    link.element.dispatchEvent(click)
    expect(click.defaultPrevented).toBe(true)
    expect(fake.argsOf('opener.open_url')).toEqual([{ url }])
  })

  it('the window buttons minimize and close', async () => {
    await open()
    const [minimize, close] = wrapper.findAll('.t-ctrl .t-btn')
    await minimize.trigger('click')
    await close.trigger('click')
    expect(close.classes()).toContain('t-close')
    expect(fake.commands().filter((c) => c.startsWith('window.'))).toEqual(['window.minimize', 'window.close'])
  })
})

describe('the bottom bar', () => {
  it('ready: PLAY enabled; a patch download shows pause and resume and the paused main button', async () => {
    const download = deferred()
    await open({ answers: { download_updates: () => download.promise } })
    expect(buttons()).toEqual([['b-setup', 'Setup', false], ['b-play ready', 'PLAY', false]])
    expect(wrapper.find('.b-status').classes()).toContain('ready')
    fake.answer('check_updates', { outdated: [patch('a'), patch('b')], extras_moved: [] })
    await wrapper.find('.b-play').trigger('click')
    await settle()
    expect(text('.b-status')).toBe('DOWNLOADING PATCHES (0 / 2)')
    fake.emit('download-progress', { file: 'a', file_index: 1, file_count: 2, bytes: 50, total_bytes: 200, speed_mbs: 3.4 })
    await settle()
    expect([text('.b-status'), text('.b-pct')]).toEqual(['PATCHING (1 / 2) — 25%', '3.4 MB/s'])
    expect(wrapper.find('.progress-fill').attributes('style')).toBe('width: 25%;')
    expect(wrapper.find('.progress-fill').classes()).toEqual(['progress-fill', 'updating'])
    expect(buttons()).toEqual([['b-setup', 'Setup', false], ['b-pause', 'Pause download', false], ['b-play', 'UPDATING...', true]])
    await wrapper.find('.b-pause').trigger('click')
    expect(buttons()).toEqual([['b-setup', 'Setup', false], ['b-pause', 'Resume download', false], ['b-play', 'PAUSED', true]])
    expect(wrapper.find('.b-pause polygon').attributes('points')).toBe('5,3 19,12 5,21')
    download.resolve(null)
    await settle()
    expect(fake.commands({ backendOnly: true }).slice(-4)).toEqual(['check_updates', 'download_updates', 'pause_download', 'launch_game'])
  })

  it('checking shows the percentage and an empty bar outside checks', async () => {
    const check = deferred()
    await open({ answers: { check_updates: () => check.promise } })
    fake.emit('check-progress', { file: 'a', current: 3, total: 4 })
    await settle()
    expect([text('.b-status'), text('.b-pct')]).toEqual(['CHECKING (3 / 4)', '75%'])
    expect(buttons()).toEqual([['b-setup', 'Setup', false], ['b-play', 'UPDATING...', true]])
    check.resolve({ outdated: [], extras_moved: [] })
    await settle()
    expect(wrapper.find('.progress-fill').attributes('style')).toBe('width: 0%;')
    expect(wrapper.find('.b-pct').exists()).toBe(false)
  })

  it('the client offer: DOWNLOAD CLIENT, then pause and cancel', async () => {
    await open({ answers: { detect_game_dir: folder({ wow: false }), download_full_client: () => new Promise(() => {}) } })
    expect(text('.b-status')).toBe('DOWNLOAD CLIENT')
    expect(buttons()).toEqual([['b-setup', 'Setup', false], ['b-play ready long', 'DOWNLOAD CLIENT', false]])
    await wrapper.find('.b-play').trigger('click')
    expect(text('.b-status')).toBe('DOWNLOADING CLIENT — 0%')
    expect(buttons()).toEqual([['b-setup', 'Setup', false], ['b-pause', 'Pause download', false], ['b-pause b-cancel', 'Cancel download', false]])
    await vi.advanceTimersByTimeAsync(200)
    await wrapper.find('.b-cancel').trigger('click')
    await settle()
    expect(text('.b-status')).toBe('DOWNLOAD CLIENT')
    // The cancelled download has not answered yet: no second one may start.
    expect(buttons()).toEqual([['b-setup', 'Setup', false], ['b-play ready long', 'DOWNLOAD CLIENT', true]])
  })
})

describe('the details dialog', () => {
  it('opens on a failure, closes by ✕, Esc and the overlay, and VIEW DETAILS opens it again', async () => {
    await open({ answers: { check_updates: fail('[TIMEOUT] Check patch list\nURL: https://cdn.test/x') } })
    expect(text('.b-status')).toBe('The download server stopped responding')
    expect(wrapper.find('.b-status').classes()).toContain('error')
    expect(buttons()).toEqual([['b-setup', 'Setup', false], ['b-play ready', 'RETRY', false]])
    const dialog = wrapper.find('section.modal.diagnostic-modal')
    expect([dialog.attributes('role'), dialog.attributes('aria-modal'), dialog.attributes('aria-labelledby')]).toEqual(['dialog', 'true', 'diagnostic-title'])
    expect(document.activeElement).toBe(dialog.element)
    expect(text('.modal-title')).toBe('Check patch list')
    expect(wrapper.find('h2#diagnostic-title').text()).toBe('The download server stopped responding')
    expect(wrapper.find('.modal-close').attributes('aria-label')).toBe('Close error details')
    expect(wrapper.find('label').attributes('for')).toBe('diagnostic-support')
    const support = wrapper.find('textarea#diagnostic-support')
    expect([support.attributes('readonly'), support.attributes('spellcheck')]).toEqual(['', 'false'])
    expect(support.element.value).toMatch(/^Marloch Launcher 1\.0\.94\nTime: .*Z\nStep: Check patch list\nGame folder: C:\\Games\\WoW\n\[TIMEOUT\] Check patch list\nURL: https:\/\/cdn.test\/x$/)
    expect(text('.diagnostic-privacy')).toBe('Includes your game folder path. Review before sharing publicly.')

    const reopen = async () => {
      await wrapper.find('.error-details-link').trigger('click')
      expect(wrapper.find('.diagnostic-modal').exists()).toBe(true)
    }
    await wrapper.find('.modal-close').trigger('click')
    expect(wrapper.find('.diagnostic-modal').exists()).toBe(false)
    await reopen()
    await wrapper.find('.diagnostic-body p').trigger('click')
    expect(wrapper.find('.diagnostic-modal').exists()).toBe(true)
    await wrapper.find('.diagnostic-modal').trigger('keydown', { key: 'Escape' })
    expect(wrapper.find('.diagnostic-modal').exists()).toBe(false)
    await reopen()
    await wrapper.find('.modal-overlay').trigger('click')
    expect(wrapper.find('.diagnostic-modal').exists()).toBe(false)
    expect(text('.b-status')).toBe('The download server stopped responding')
  })

  it('a failure while SETUP is open leaves the focus where the player types until SETUP closes', async () => {
    const download = deferred()
    await open({ answers: { check_updates: { outdated: [patch('a')], extras_moved: [] }, download_updates: () => download.promise } })
    await wrapper.find('.b-setup').trigger('click')
    const input = wrapper.find('.setting-input').element
    input.focus()
    download.reject('[NETWORK] Download game patches')
    await settle()
    expect(wrapper.find('.diagnostic-modal').exists()).toBe(true)
    expect(document.activeElement).toBe(input)
    await wrapper.find('.modal-footer .modal-cancel').trigger('click')
    await settle()
    expect(document.activeElement).toBe(wrapper.find('.diagnostic-modal').element)
  })

  it('COPY DETAILS copies, and RETRY in the dialog runs the check again', async () => {
    await open({ answers: { check_updates: fail('[TLS] Connect') } })
    await wrapper.find('.diagnostic-actions .modal-cancel').trigger('click')
    await settle()
    expect(text('.diagnostic-actions .modal-cancel')).toBe('COPIED')
    expect(fake.argsOf('clipboard.writeText')[0].text).toMatch(/^Marloch Launcher 1\.0\.94\n/)
    fake.answer('check_updates', { outdated: [], extras_moved: [] })
    await wrapper.find('.diagnostic-actions .modal-save').trigger('click')
    await settle()
    expect([text('.b-status'), wrapper.find('.modal-overlay').exists()]).toEqual(['UP TO DATE', false])
  })
})

describe('SETUP', () => {
  it('shows the five rows, its controls and their states', async () => {
    await open()
    await wrapper.find('.b-setup').trigger('click')
    expect(text('.modal-title')).toBe('SETUP')
    expect(wrapper.findAll('.setting-label').map((l) => l.text())).toEqual(['Game Directory', 'Launch Mode', 'Resolution', 'Refresh Rate', 'Auto-Update'])
    expect(wrapper.find('.setting-input').attributes('placeholder')).toBe('C:\\World of Warcraft')
    expect(wrapper.find('.setting-input').element.value).toBe('C:\\Games\\WoW')
    expect(wrapper.findAll('.pill-btn').map((p) => [p.text(), p.classes().includes('active')])).toEqual([['Windowed', true], ['Fullscreen', false]])
    expect(wrapper.findAll('.custom-select-btn').map((b) => b.text())).toEqual(['1920x1080', '144 Hz'])
    expect(wrapper.find('.toggle-btn').classes()).toEqual(['toggle-btn', 'on'])

    const browse = deferred()
    fake.answer('dialog.open', () => browse.promise)
    await wrapper.find('.setting-browse').trigger('click')
    const button = wrapper.find('.setting-browse')
    expect([button.text(), button.element.disabled, button.attributes('style')]).toEqual(['...', true, 'opacity: 0.5; cursor: wait;'])
    browse.resolve('D:\\WoW')
    await settle()
    expect([wrapper.find('.setting-browse').text(), wrapper.find('.setting-input').element.value]).toEqual(['Browse', 'D:\\WoW'])

    await wrapper.findAll('.custom-select-btn')[1].trigger('click')
    expect(wrapper.findAll('.custom-select')[1].classes()).toContain('open')
    const items = wrapper.findAll('.custom-select-item')
    expect(items.map((i) => [i.text(), i.classes().includes('active')])).toEqual([['144 Hz', true], ['60 Hz', false]])
    await items[1].trigger('click')
    expect(wrapper.find('.custom-select-list').exists()).toBe(false)
    expect(wrapper.findAll('.custom-select-btn')[1].text()).toBe('60 Hz')
  })

  // The field's text as it stands when Save is pressed is what is saved, whether or not the
  // field has told the page of its last keys yet (an input method still composing, say).
  it('Save saves the folder field as it stands', async () => {
    await open()
    await wrapper.find('.b-setup').trigger('click')
    const input = wrapper.find('.setting-input')
    await input.setValue('D:\\Games\\Empt')
    input.element.value = 'D:\\Games\\Empty'
    await wrapper.find('.modal-footer .modal-save').trigger('click')
    await settle()
    expect(fake.store.saved.gameDir).toBe('D:\\Games\\Empty')
    expect(fake.argsOf('detect_game_dir').at(-1)).toEqual({ gameDir: 'D:\\Games\\Empty' })
  })

  it('a failing Save keeps the dialog open with the reason above the footer', async () => {
    await open()
    await wrapper.find('.b-setup').trigger('click')
    fake.answer('store.save', fail('cannot write settings.json'))
    await wrapper.find('.modal-footer .modal-save').trigger('click')
    await settle()
    const reason = wrapper.find('.modal-error')
    expect(reason.text()).toBe('cannot write settings.json')
    expect(reason.element.nextElementSibling.classList.contains('modal-footer')).toBe(true)
    await wrapper.find('.modal-footer .modal-cancel').trigger('click')
    await settle()
    expect(wrapper.find('.modal-overlay').exists()).toBe(false)
  })
})

describe('the launcher update', () => {
  const offer = (extra = {}) => ({
    check_launcher_update: { available: true, remote: { version: '1.0.95', url: 'https://cdn.test/s.exe', notes: 'Faster', forced: false, ...extra } },
  })

  it('the banner offers, downloads and fails', async () => {
    await open({ answers: { ...offer(), download_update: () => new Promise(() => {}) } })
    const banner = () => wrapper.find('.update-banner')
    expect(banner().find('.ub-text').html()).toBe('<span class="ub-text">NEW VERSION AVAILABLE — <strong>v1.0.95</strong></span>')
    expect(banner().find('.ub-notes').text()).toBe('Faster')
    expect(banner().findAll('.ub-btn').map((b) => b.text())).toEqual(['UPDATE NOW', 'SKIP'])
    await banner().find('.ub-update').trigger('click')
    fake.emit('updater-progress', { bytes: 1, total_bytes: 4, speed_mbs: 2 })
    await settle()
    expect(banner().find('.ub-text').text()).toBe('DOWNLOADING UPDATE — 25% · 2.0 MB/s')
    expect(banner().find('.ub-fill').attributes('style')).toBe('width: 25%;')
    wrapper.unmount()
    await open({ answers: { ...offer(), download_update: fail('Download failed: connection reset') } })
    await banner().find('.ub-update').trigger('click')
    await settle()
    expect(banner().find('.ub-text').text()).toBe('UPDATE FAILED — connection reset')
    expect(banner().findAll('.ub-btn').map((b) => b.text())).toEqual(['RETRY', 'DISMISS'])
    await banner().find('.ub-skip').trigger('click')
    await settle()
    expect(banner().exists()).toBe(false)
  })

  it('a forced update covers the page until UPDATE NOW, and its failure offers RETRY', async () => {
    await open({ answers: { ...offer({ forced: true, notes: '' }), download_update: fail('Installer not found') } })
    expect(wrapper.find('.forced-title').text()).toBe('UPDATE REQUIRED')
    expect(wrapper.find('.forced-sub').html()).toBe(
      '<p class="forced-sub">Version <strong>v1.0.95</strong> is required to continue.<br>You cannot use the launcher without updating.</p>',
    )
    expect(wrapper.find('.forced-notes').exists()).toBe(false)
    expect(wrapper.find('.update-banner .ub-skip').exists()).toBe(false)
    await wrapper.find('.forced-btn').trigger('click')
    await settle()
    expect([wrapper.find('.forced-title').text(), wrapper.find('.forced-error').text()]).toEqual(['UPDATE FAILED', 'Installer not found'])
    await wrapper.find('.forced-btn').trigger('click')
    await settle()
    expect(wrapper.find('.forced-title').text()).toBe('UPDATE REQUIRED')
  })
})
