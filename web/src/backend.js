// The page's contract with the backend: one function per command it calls, with the command's
// own argument keys, and one per event. Every command and event name lives here and nowhere else
// on the page. Each function gives the command's result or rejects with its error text.
import { invoke, listen } from './shell.js'

// Game folder and the client's settings files
export const detectGameDir = (gameDir) => invoke('detect_game_dir', { gameDir })
export const writeMarlochLock = (gameDir) => invoke('write_marloch_lock', { gameDir })
export const ensureConfigWtf = (gameDir) => invoke('ensure_config_wtf', { gameDir })

// Patches, the whole client, and the flags of the running download
export const checkUpdates = (gameDir) => invoke('check_updates', { gameDir })
export const downloadUpdates = (gameDir, files) => invoke('download_updates', { gameDir, files })
export const downloadFullClient = (gameDir) => invoke('download_full_client', { gameDir })
export const pauseDownload = () => invoke('pause_download')
export const resumeDownload = () => invoke('resume_download')
export const cancelDownload = () => invoke('cancel_download')

export const launchGame = ({ gameDir, launchMode, resolution, refresh }) =>
  invoke('launch_game', { gameDir, launchMode, resolution, refresh })

// Display modes
export const getScreenResolution = () => invoke('get_screen_resolution')
export const getRefreshRates = (width, height) => invoke('get_refresh_rates', { width, height })

export const fetchNews = () => invoke('fetch_news')

// The launcher's own update
export const checkLauncherUpdate = () => invoke('check_launcher_update')
export const downloadUpdate = (url) => invoke('download_update', { url })
export const launchUpdate = (newVersion) => invoke('launch_update', { newVersion })

// Events: each resolves to a function that stops listening.
export const onCheckProgress = (handler) => listen('check-progress', handler)
export const onDownloadProgress = (handler) => listen('download-progress', handler)
export const onUpdaterProgress = (handler) => listen('updater-progress', handler)
