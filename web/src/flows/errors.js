// Every failure of the folder check, PLAY and the client download ends here: its bracketed class
// becomes a title and advice for the player, and a block of support details to copy.
import { ref } from 'vue'
import { writeClipboard } from '../shell.js'

const table = {
  NETWORK: [
    'Cannot reach the download server',
    'Check your connection. If this keeps happening, try a phone hotspot and send us the details below.',
  ],
  TIMEOUT: [
    'The download server stopped responding',
    'Check your connection and retry. Saved download progress will be reused when available.',
  ],
  DNS: [
    'Cannot find the download server',
    'Check your connection and try another network. Send us the details if the problem continues.',
  ],
  TLS: [
    'A secure connection could not be established',
    'Check the date, time and time zone in Windows. If they are correct, send us the details below.',
  ],
  HTTP_403: [
    'Download access denied (HTTP 403)',
    'The server refused this request. Try another network and send support the details, including the request ID if shown.',
  ],
  HTTP_404: [
    'A required download was not found (HTTP 404)',
    'Please report this to support. Reinstalling the game will not fix a missing server file.',
  ],
  DISK_FULL: [
    'Not enough free disk space',
    'Free up space on the drive containing your game, then retry. Downloads need space for a temporary copy.',
  ],
  FILE_LOCKED: ['A game file is in use', 'Close WoW and any other launcher using this folder, then retry.'],
  REPLACE_DENIED: [
    'Windows blocked replacing a game file',
    "Close every WoW process in Task Manager and retry. If it still fails, check this file's permissions and Windows Security protection history. Running as administrator does not fix a file that is still in use.",
  ],
  PERMISSION: [
    'Cannot write to the game folder',
    'Choose a game folder your Windows account can write to, and check whether Windows Security blocked the launcher.',
  ],
  FILE_IO: [
    'A game file could not be read or written',
    'Check the file path and Windows error below. Close WoW, check available disk space, then retry.',
  ],
  MANIFEST: [
    'The server returned an invalid patch list',
    'Retry once. If it happens again, send support the details below.',
  ],
  INCOMPLETE: [
    'A download did not finish correctly',
    'Retry to download the file again. Your existing file has not been replaced by this incomplete download.',
  ],
}
const httpAdvice = 'Retry in a moment. If the error continues, send support the details below.'
const unknown = [
  'The operation could not be completed',
  'Check the details below and send them to support if retrying does not help.',
]

export const errorText = (error) => (error instanceof Error ? error.message : String(error))

export function classifyError(error) {
  const details = errorText(error)
  const code = /^\[([A-Z0-9_]+)\]/.exec(details)?.[1] ?? 'UNKNOWN'
  let row = Object.hasOwn(table, code) ? table[code] : unknown
  if (!Object.hasOwn(table, code) && code.startsWith('HTTP_')) {
    row = [`Download server error (HTTP ${code.slice('HTTP_'.length)})`, httpAdvice]
  }
  return { code, title: row[0], help: row[1], details }
}

// `retryActions` holds the two flows RETRY can repeat, `patches` and `client`.
export function useErrors({ settings, appVersion, status, retryActions }) {
  const lastError = ref(null)
  const detailsOpen = ref(false)
  const copyLabel = ref('COPY DETAILS')
  const retryTarget = ref('patches')

  function showError(error, step, target = 'patches') {
    const classified = classifyError(error)
    const support = [
      `${__PRODUCT_NAME__} ${appVersion.value}`,
      `Time: ${new Date().toISOString()}`,
      `Step: ${step}`,
      `Game folder: ${settings.gameDir}`,
      classified.details,
    ].join('\n')
    lastError.value = { ...classified, stage: step, support }
    retryTarget.value = target
    status.phase.value = 'error'
    status.statusText.value = classified.title
    status.paused.value = false
    status.speedText.value = ''
    detailsOpen.value = true
    copyLabel.value = 'COPY DETAILS'
    console.error(`${step}:`, error)
  }

  function clearError() {
    lastError.value = null
    detailsOpen.value = false
    copyLabel.value = 'COPY DETAILS'
  }

  async function copyDetails() {
    if (!lastError.value) return
    try {
      await writeClipboard(lastError.value.support)
      copyLabel.value = 'COPIED'
    } catch {
      copyLabel.value = 'Select the details below and press Ctrl+C.'
    }
  }

  const retry = () => (retryTarget.value === 'client' ? retryActions.client() : retryActions.patches())

  return {
    lastError,
    detailsOpen,
    copyLabel,
    retryTarget,
    showError,
    clearError,
    copyDetails,
    retry,
    openDetails: () => (detailsOpen.value = true),
    closeDetails: () => (detailsOpen.value = false),
  }
}
