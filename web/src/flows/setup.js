// The SETUP dialog: it edits the live settings, writes them on Save and asks for a new folder
// check when the game folder changed. Closing it any other way puts back the values it opened with.
import { ref } from 'vue'
import { pickFolder } from '../shell.js'
import { errorText } from './errors.js'

const keys = ['gameDir', 'launchMode', 'resolution', 'refresh', 'autoUpdate']

export function useSetup({ settings, writeSettings, requestCheck }) {
  const setupOpen = ref(false)
  const browsing = ref(false)
  const resolutionListOpen = ref(false)
  const refreshListOpen = ref(false)
  const saveError = ref('')
  // The five settings as the dialog found them: Save compares the folder, closing puts them back.
  let settingsAtOpen = {}

  function openSetup() {
    settingsAtOpen = Object.fromEntries(keys.map((key) => [key, settings[key]]))
    saveError.value = ''
    setupOpen.value = true
  }

  // Cancel, "✕" and a click outside the dialog.
  function closeSetup() {
    Object.assign(settings, settingsAtOpen)
    setupOpen.value = false
  }

  async function browseGameDir() {
    if (browsing.value) return
    browsing.value = true
    try {
      const folder = await pickFolder('Select WoW folder')
      if (typeof folder === 'string') settings.gameDir = folder
    } catch {
      // A failed folder dialog changes nothing; Browse is usable again.
    } finally {
      browsing.value = false
    }
  }

  // `typed`: the folder field's text as it stands at the press, which the page takes over before
  // it writes: the field may not yet have told it of its last keys.
  async function saveSettings(typed) {
    if (typeof typed === 'string') settings.gameDir = typed
    saveError.value = ''
    try {
      await writeSettings()
    } catch (error) {
      saveError.value = errorText(error)
      return
    }
    setupOpen.value = false
    if (settings.gameDir !== settingsAtOpen.gameDir) requestCheck(settings.gameDir)
  }

  function pickResolution(resolution) {
    settings.resolution = resolution
    resolutionListOpen.value = false
  }

  function pickRefresh(rate) {
    settings.refresh = rate
    refreshListOpen.value = false
  }

  return {
    setupOpen,
    browsing,
    resolutionListOpen,
    refreshListOpen,
    saveError,
    openSetup,
    closeSetup,
    browseGameDir,
    saveSettings,
    pickResolution,
    pickRefresh,
    toggleResolutionList: () => (resolutionListOpen.value = !resolutionListOpen.value),
    toggleRefreshList: () => (refreshListOpen.value = !refreshListOpen.value),
    setLaunchMode: (mode) => (settings.launchMode = mode),
    toggleAutoUpdate: () => (settings.autoUpdate = !settings.autoUpdate),
  }
}
