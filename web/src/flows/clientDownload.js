// The offer to download the whole client into a folder without it, the download with its pause
// and cancel controls, and what follows each of its ends.
import * as backend from '../backend.js'
import { wait } from './patchFlow.js'

// Time for a download that a cancel request just stopped to let go of its files.
const settleTime = 200 // ms

export function useClientDownload({ settings, status, errors, exclusive, requestCheck }) {
  const { phase, statusText, progressPercent, speedText, paused, clientOffered, clientDownloading } = status
  let cancelled = false

  function startClientDownload() {
    if (settings.gameDir === '' || clientDownloading.value) return
    return exclusive(downloadClient)
  }

  async function downloadClient() {
    const gameDir = settings.gameDir
    errors.clearError()
    cancelled = false
    clientDownloading.value = true
    status.speedAverage.value = 0
    phase.value = 'updating'
    statusText.value = 'DOWNLOADING CLIENT — 0%'
    progressPercent.value = 0
    speedText.value = ''
    try {
      await backend.cancelDownload()
      await wait(settleTime)
      // A Cancel pressed until now would not reach the engine: it clears the flag when it starts.
      if (cancelled) return
      // The engine clears the pause flag when it starts: a pause pressed until now does not hold it.
      paused.value = false
      await backend.downloadFullClient(gameDir)
      if (cancelled) return
      await backend.writeMarlochLock(gameDir)
    } catch (error) {
      clientDownloading.value = false
      errors.showError(error, 'Download game client', 'client')
      return
    }
    clientDownloading.value = false
    paused.value = false
    clientOffered.value = false
    requestCheck(gameDir)
  }

  // The view goes back to the offer once the backend took the request; the running download ends
  // soon after, and until then no other download can start.
  async function cancelClientDownload() {
    if (!clientDownloading.value) return
    cancelled = true
    await backend.cancelDownload().catch(() => {})
    clientDownloading.value = false
    paused.value = false
    phase.value = 'idle'
    clientOffered.value = true
    statusText.value = 'DOWNLOAD CLIENT'
    progressPercent.value = 0
    speedText.value = ''
  }

  return { startClientDownload, cancelClientDownload }
}
