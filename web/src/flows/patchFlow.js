// The folder check, patching and PLAY, the display of the backend's progress events, and the rule
// that only one of the flows that may download (folder check, PLAY, client download) runs at a
// time: the download engines share the pause and cancel flags and the partial files.
import { ref } from 'vue'
import * as backend from '../backend.js'
import { percentOf, smoothSpeed, speedLabel } from './progress.js'

const displayInterval = 150 // ms between two shown progress events
const backupNoticeTime = 2000 // ms

export const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms))
const plural = (n, many, one = '') => (n === 1 ? one : many)

export function usePatchFlow({ settings, status, errors }) {
  const { phase, statusText, progressPercent, speedText, paused } = status
  // The state "no game folder": the main button then reads "PLAY", disabled.
  const folderMissing = ref(false)
  const busy = ref(false)
  // The folder of a check asked for while another flow ran; null when none is held.
  let heldFolder = null
  let lastShownAt = 0
  let lastPlainBytes = 0
  let lastPlainAt = 0

  // Runs `flow` unless another one runs; a folder check asked for meanwhile starts right after.
  async function exclusive(flow) {
    if (busy.value) return
    busy.value = true
    try {
      await flow()
    } finally {
      busy.value = false
    }
    if (heldFolder !== null) {
      const gameDir = heldFolder
      heldFolder = null
      exclusive(() => checkFolder(gameDir))
    }
  }

  // A folder check of `gameDir`, the folder just saved or downloaded into; held while a flow runs
  // (only the newest request counts). The held check keeps its folder: by the time it starts, SETUP
  // may be open again with a folder the player has not saved.
  function requestCheck(gameDir) {
    if (busy.value) heldFolder = gameDir
    else exclusive(() => checkFolder(gameDir))
  }

  const runCheck = () => exclusive(() => checkFolder(settings.gameDir))

  async function checkFolder(gameDir) {
    errors.clearError()
    if (gameDir === '') {
      // No folder, no client to offer for it: the main button stands alone, disabled.
      folderMissing.value = true
      status.clientOffered.value = false
      phase.value = 'idle'
      statusText.value = 'SET GAME DIRECTORY'
      return
    }
    folderMissing.value = false
    let step = 'Check game folder'
    try {
      phase.value = 'checking'
      statusText.value = 'CHECKING FILES...'
      progressPercent.value = 0 // the bar must not show the last run's end until this one reports
      const found = await backend.detectGameDir(gameDir)
      const missingLocales = found.missing_locale.length
      if (!found.has_wow_files || missingLocales > 0) {
        phase.value = 'idle'
        status.clientOffered.value = true
        statusText.value = !found.has_wow_files
          ? 'DOWNLOAD CLIENT'
          : `MISSING ${missingLocales} LOCALE FILE${plural(missingLocales, 'S')}`
        return
      }
      if (!found.has_marloch_lock) {
        step = 'Prepare game folder'
        await backend.writeMarlochLock(gameDir)
      }
      step = 'Configure server connection'
      await backend.ensureConfigWtf(gameDir)

      status.clientOffered.value = false
      step = 'Check patch list'
      phase.value = 'checking'
      statusText.value = 'CHECKING FILES...'
      progressPercent.value = 0
      speedText.value = ''
      const { outdated, extras_moved: moved } = await backend.checkUpdates(gameDir)
      if (moved.length > 0) {
        statusText.value = `MOVED ${moved.length} EXTRA PATCH${plural(moved.length, 'ES')} TO BACKUP`
        await wait(backupNoticeTime)
      }
      if (outdated.length > 0) {
        phase.value = 'updating'
        step = 'Download game patches'
        statusText.value = `UPDATING (0 / ${outdated.length})`
        progressPercent.value = 0
        await backend.downloadUpdates(gameDir, outdated)
      }
      phase.value = 'ready'
      statusText.value = 'UP TO DATE'
      paused.value = false
    } catch (error) {
      errors.showError(error, step)
    }
  }

  const play = () => {
    if (phase.value !== 'ready' || settings.gameDir === '') return
    return exclusive(verifyAndLaunch)
  }

  async function verifyAndLaunch() {
    errors.clearError()
    const gameDir = settings.gameDir
    try {
      phase.value = 'checking'
      statusText.value = 'VERIFYING PATCHES...'
      progressPercent.value = 0
      const { outdated } = await backend.checkUpdates(gameDir)
      if (outdated.length > 0) {
        phase.value = 'updating'
        statusText.value = `DOWNLOADING PATCHES (0 / ${outdated.length})`
        progressPercent.value = 0
        await backend.downloadUpdates(gameDir, outdated)
      }
    } catch (error) {
      errors.showError(error, 'Verify patches before Play')
      return
    }
    phase.value = 'ready'
    statusText.value = 'UP TO DATE'
    paused.value = false
    try {
      const { launchMode, resolution, refresh } = settings
      await backend.launchGame({ gameDir, launchMode, resolution, refresh })
    } catch (error) {
      errors.showError(error, 'Start WoW')
    }
  }

  // The flag changes at once; the backend's answer carries nothing the page uses.
  function togglePause() {
    paused.value = !paused.value
    ;(paused.value ? backend.pauseDownload() : backend.resumeDownload()).catch(() => {})
  }

  // One clock for both events, so together they change the bar at most every 150 ms; the final
  // event of a check or a download is always shown.
  function due(final) {
    const now = Date.now()
    if (!final && now - lastShownAt < displayInterval) return false
    lastShownAt = now
    return true
  }

  function onCheckProgress({ current, total }) {
    if (phase.value !== 'checking') return
    if (!due(total > 0 && current >= total)) return
    statusText.value = total > 0 ? `CHECKING (${current} / ${total})` : 'SCANNING...'
    progressPercent.value = percentOf(current, total)
  }

  function onDownloadProgress({ file_index, file_count, bytes, total_bytes, speed_mbs }) {
    if (phase.value !== 'updating') return
    const p = percentOf(bytes, total_bytes)
    const client = status.clientDownloading.value
    if (speed_mbs > 0) {
      status.speedAverage.value = smoothSpeed(status.speedAverage.value, speed_mbs)
      speedText.value = speedLabel(status.speedAverage.value)
    } else if (!client) {
      // A patch event without a speed: the rate since the last such event.
      const now = Date.now()
      if (bytes < lastPlainBytes) lastPlainBytes = lastPlainAt = 0
      if (lastPlainAt > 0) {
        const ms = now - lastPlainAt
        const gained = bytes - lastPlainBytes
        if (ms > 0 && gained >= 0) {
          const rate = ((gained / ms) * 1000) / 1048576
          speedText.value = rate >= 0.1 ? speedLabel(rate) : ''
        }
      }
      lastPlainBytes = bytes
      lastPlainAt = now
    }
    if (!due(file_index >= file_count && p >= 100)) return
    statusText.value = client ? `DOWNLOADING CLIENT — ${p}%` : `PATCHING (${file_index} / ${file_count}) — ${p}%`
    progressPercent.value = p
  }

  return {
    folderMissing,
    busy,
    exclusive,
    requestCheck,
    runCheck,
    play,
    togglePause,
    onCheckProgress,
    onDownloadProgress,
  }
}
