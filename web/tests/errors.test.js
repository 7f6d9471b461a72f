import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { reactive, ref } from 'vue'
import { classifyError, useErrors } from '../src/flows/errors.js'
import { createStatus } from '../src/flows/status.js'
import { createFakeBridge, fail } from './support/fakeBridge.js'

describe('classifyError', () => {
  it.each([
    ['[FILE_LOCKED] Write download\nFile: C:\\WoW\\Data\\patch-A.MPQ\nWindows error: in use', 'FILE_LOCKED', 'A game file is in use'],
    ['[HTTP_503] Download patch\nURL: https://cdn/a', 'HTTP_503', 'Download server error (HTTP 503)'],
    ['[HTTP_404] Download patch', 'HTTP_404', 'A required download was not found (HTTP 404)'],
    ['[HTTP_403] Download patch', 'HTTP_403', 'Download access denied (HTTP 403)'],
    ['[REPLACE_DENIED] Replace', 'REPLACE_DENIED', 'Windows blocked replacing a game file'],
    ['[TLS] Connect', 'TLS', 'A secure connection could not be established'],
    ['[INCOMPLETE] Verify', 'INCOMPLETE', 'A download did not finish correctly'],
    ['WoW.exe not found in: C:\\WoW', 'UNKNOWN', 'The operation could not be completed'],
    ['[file_locked] lower case', 'UNKNOWN', 'The operation could not be completed'],
    [' [DISK_FULL] leading blank', 'UNKNOWN', 'The operation could not be completed'],
    ['[] empty class', 'UNKNOWN', 'The operation could not be completed'],
    ['[DISK_FULL no closing bracket', 'UNKNOWN', 'The operation could not be completed'],
    ['[SOMETHING_NEW] Step', 'SOMETHING_NEW', 'The operation could not be completed'],
    ['[TOSTRING] inherited names are not classes', 'TOSTRING', 'The operation could not be completed'],
  ])('%j', (text, code, title) => {
    const classified = classifyError(text)
    expect([classified.code, classified.title, classified.details]).toEqual([code, title, text])
  })

  it('gives each HTTP status without its own row the HTTP advice, and reads exceptions by message', () => {
    expect(classifyError('[HTTP_503] x').help).toBe(
      'Retry in a moment. If the error continues, send support the details below.',
    )
    expect(classifyError(new TypeError('[DNS] Resolve')).title).toBe('Cannot find the download server')
  })
})

describe('error display', () => {
  let errors, status, settings, retried
  beforeEach(() => {
    vi.useFakeTimers()
    vi.setSystemTime(new Date('2026-08-26T17:30:05.123Z'))
    vi.spyOn(console, 'error').mockImplementation(() => {})
    settings = reactive({ gameDir: 'C:\\Games\\WoW' })
    status = createStatus()
    retried = []
    errors = useErrors({
      settings,
      appVersion: ref('1.0.94'),
      status,
      retryActions: { patches: () => retried.push('patches'), client: () => retried.push('client') },
    })
  })
  afterEach(() => vi.useRealTimers())

  it('builds the five-line support text and opens the dialog', () => {
    status.paused.value = true
    status.speedText.value = '3.4 MB/s'
    errors.showError('[DISK_FULL] Write download\nFile: D:\\a', 'Download game client', 'client')
    expect(errors.lastError.value.support).toBe(
      'Marloch Launcher 1.0.94\nTime: 2026-08-26T17:30:05.123Z\nStep: Download game client\n' +
        'Game folder: C:\\Games\\WoW\n[DISK_FULL] Write download\nFile: D:\\a',
    )
    expect([status.phase.value, status.statusText.value, status.paused.value, status.speedText.value]).toEqual([
      'error', 'Not enough free disk space', false, '',
    ])
    expect([errors.detailsOpen.value, errors.lastError.value.stage]).toEqual([true, 'Download game client'])
    expect(console.error).toHaveBeenCalledWith('Download game client:', '[DISK_FULL] Write download\nFile: D:\\a')
    errors.retry()
    errors.showError('[TIMEOUT] x', 'Check patch list')
    errors.retry()
    expect(retried).toEqual(['client', 'patches'])
  })

  it.each([
    ['a clipboard that takes the text', null, 'COPIED'],
    ['a refused clipboard', fail('denied'), 'Select the details below and press Ctrl+C.'],
  ])('copy details with %s', async (_, answer, label) => {
    const fake = createFakeBridge({ answers: { 'clipboard.writeText': answer } })
    fake.install(window)
    await errors.copyDetails()
    expect(fake.calls).toEqual([]) // nothing to copy without an error
    errors.showError('[TLS] Connect', 'Check patch list')
    await errors.copyDetails()
    expect(fake.argsOf('clipboard.writeText')).toEqual([{ text: errors.lastError.value.support }])
    expect(errors.copyLabel.value).toBe(label)
    errors.showError('[TLS] Connect', 'Check patch list')
    expect(errors.copyLabel.value).toBe('COPY DETAILS')
  })
})
