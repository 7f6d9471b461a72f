// The player's settings, read from the store file "settings.json" at start-up and written by
// SETUP; the refresh rates offered for the chosen resolution; and the page's start-up and
// shutdown, which wire every flow to its events and timers.
import { reactive, ref, watch } from 'vue'
import * as backend from '../backend.js'
import { getVersion, loadStore } from '../shell.js'

const storeFile = 'settings.json'
const newsInterval = 600000 // ms
const launcherCheckInterval = 300000 // ms
const commonRates = [60, 75, 100, 120, 144, 165, 240]

// A display's rate a little off a common one (59.94 Hz reported as 59) counts as that one.
export function snapRefreshRate(rate) {
  return commonRates.find((common) => Math.abs(common - rate) <= 2) ?? rate
}

export const refreshLabel = (rate) => (rate === 0 ? 'Auto' : `${rate} Hz`)

// A stored value of another type than the setting's counts as not stored: the file is outside
// input and may hold anything.
const storedText = (value) => (typeof value === 'string' ? value : null)
const storedMode = (value) => (value === 'windowed' || value === 'fullscreen' ? value : null)
const storedRate = (value) => (Number.isInteger(value) && value >= 0 ? value : null)
const storedFlag = (value) => (typeof value === 'boolean' ? value : null)

// A failure at start-up is written to the console and the start-up goes on with what it has.
function logged(what) {
  return (error) => {
    console.error(`Start-up, ${what}:`, error)
    return null
  }
}

export function useSettings() {
  const appVersion = ref('')
  const settings = reactive({
    gameDir: '',
    launchMode: 'windowed',
    resolution: '1920x1080',
    refresh: 0,
    autoUpdate: true,
  })
  const resolutionOptions = ref([
    '3840x2160',
    '2560x1440',
    '1920x1080',
    '1600x900',
    '1440x900',
    '1366x768',
    '1280x1024',
    '1280x720',
    '1024x768',
    '800x600',
  ])
  const refreshOptions = ref([])

  async function loadRefreshRates() {
    const resolution = settings.resolution
    const size = /^(\d+)x(\d+)$/.exec(resolution)
    if (!size) {
      refreshOptions.value = []
      return
    }
    let rates
    try {
      rates = await backend.getRefreshRates(Number(size[1]), Number(size[2]))
    } catch {
      refreshOptions.value = []
      return
    }
    // The answer for a resolution that the player has since left would offer the wrong rates.
    if (settings.resolution !== resolution) return
    refreshOptions.value = [...new Set(rates.map(snapRefreshRate))].sort((a, b) => b - a)
    if (!refreshOptions.value.includes(settings.refresh)) settings.refresh = refreshOptions.value[0] ?? 0
  }

  const stopWatching = watch(() => settings.resolution, loadRefreshRates)

  // For the start-up: the stored settings, then the screen's resolution and the rates offered for it.
  async function loadSettings() {
    const store = await loadStore(storeFile).catch(logged('opening the settings'))
    const read = async (key) => (store ? await store.get(key).catch(logged(`reading ${key}`)) : null)
    settings.gameDir = storedText(await read('gameDir')) ?? ''
    settings.launchMode = storedMode(await read('launchMode')) ?? 'windowed'
    const storedResolution = storedText(await read('resolution')) || null
    settings.resolution = storedResolution ?? '1920x1080'
    settings.autoUpdate = storedFlag(await read('autoUpdate')) ?? true
    const screen = await backend.getScreenResolution().catch(() => null)
    if (typeof screen === 'string' && screen !== '') {
      if (!resolutionOptions.value.includes(screen)) resolutionOptions.value.unshift(screen)
      if (storedResolution === null) settings.resolution = screen
    }
    const storedRefresh = storedRate(await read('refresh'))
    await loadRefreshRates()
    settings.refresh =
      storedRefresh !== null && refreshOptions.value.includes(storedRefresh)
        ? storedRefresh
        : (refreshOptions.value[0] ?? 0)
  }

  // Writes the five settings to the store file; rejects when the store cannot be written.
  async function writeSettings() {
    const store = await loadStore(storeFile)
    for (const key of ['gameDir', 'launchMode', 'resolution', 'refresh', 'autoUpdate']) {
      await store.set(key, settings[key])
    }
    await store.save()
  }

  const timers = []
  const listeners = []

  async function listenTo(subscribe, handler) {
    const stop = await subscribe(handler).catch(logged(subscribe.name))
    if (stop) listeners.push(stop)
  }

  // `flows` holds what start-up runs of the other flows: loadNews, checkLauncherUpdate,
  // runCheck and the three progress handlers.
  async function startUp(flows) {
    appVersion.value = (await getVersion().catch(logged('the application version'))) ?? ''
    flows.loadNews()
    timers.push(setInterval(flows.loadNews, newsInterval))
    await loadSettings()
    await listenTo(backend.onUpdaterProgress, flows.onUpdaterProgress)
    flows.checkLauncherUpdate()
    timers.push(setInterval(flows.checkLauncherUpdate, launcherCheckInterval))
    await listenTo(backend.onCheckProgress, flows.onCheckProgress)
    await listenTo(backend.onDownloadProgress, flows.onDownloadProgress)
    flows.runCheck()
  }

  function shutDown() {
    listeners.splice(0).forEach((stop) => stop())
    timers.splice(0).forEach(clearInterval)
    stopWatching()
  }

  return {
    appVersion,
    settings,
    resolutionOptions,
    refreshOptions,
    loadRefreshRates,
    writeSettings,
    startUp,
    shutDown,
  }
}
