// The offer of a newer launcher: the banner, the two overlays of a forced update, the installer
// download and the hand-over to the update helper.
import { computed, ref } from 'vue'
import * as backend from '../backend.js'
import { errorText } from './errors.js'
import { percentOf, smoothSpeed, speedLabel } from './progress.js'

// The banner has room for one short line: the reason after the first line's "Step: " prefix.
// Cut by characters, not UTF-16 units, so that no character is cut in half.
export function shortenError(error) {
  const text = errorText(error)
  const firstLine = text.split('\n', 1)[0]
  const colon = firstLine.indexOf(':')
  const reason = colon < 0 ? text : text.slice(colon + 1).replace(/^\s+/, '')
  return Array.from(reason).slice(0, 80).join('')
}

export function useLauncherUpdate() {
  const launcherUpdate = ref(null)
  const updateState = ref('idle') // "idle", "downloading" or "error"
  const updatePercent = ref(0)
  const updateSpeedText = ref('')
  const updateError = ref('')
  let updateSpeedAverage = 0

  async function checkLauncherUpdate() {
    try {
      const { available, remote } = await backend.checkLauncherUpdate()
      if (available) launcherUpdate.value = remote
    } catch {
      // The banner keeps its state until a later check answers.
    }
  }

  function failed(error) {
    updateState.value = 'error'
    updateError.value = shortenError(error)
  }

  async function startLauncherUpdate() {
    const offer = launcherUpdate.value
    if (!offer) return
    updateState.value = 'downloading'
    updatePercent.value = 0
    updateSpeedText.value = ''
    updateSpeedAverage = 0
    try {
      await backend.downloadUpdate(offer.url)
    } catch (error) {
      failed(error)
      return
    }
    // On success the launcher ends, so only a failure ever answers.
    backend.launchUpdate(offer.version).catch(failed)
  }

  // Every event is shown: the installer is one file and its events come at most ten a second.
  function onUpdaterProgress({ bytes, total_bytes, speed_mbs }) {
    updatePercent.value = percentOf(bytes, total_bytes)
    if (speed_mbs > 0) {
      updateSpeedAverage = smoothSpeed(updateSpeedAverage, speed_mbs)
      updateSpeedText.value = speedLabel(updateSpeedAverage)
    }
  }

  const forced = computed(() => Boolean(launcherUpdate.value?.forced))

  return {
    launcherUpdate,
    updateState,
    updatePercent,
    updateSpeedText,
    updateError,
    forced,
    requiredShown: computed(() => forced.value && updateState.value === 'idle'),
    failedShown: computed(() => forced.value && updateState.value === 'error'),
    checkLauncherUpdate,
    startLauncherUpdate,
    onUpdaterProgress,
    skipUpdate: () => (launcherUpdate.value = null),
    retryUpdate: () => (updateState.value = 'idle'),
    dismissUpdate() {
      launcherUpdate.value = null
      updateState.value = 'idle'
    },
  }
}
