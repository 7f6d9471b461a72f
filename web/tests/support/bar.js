// The flows that drive the bottom bar, wired as the page wires them, over a fake bridge.
import { reactive, ref } from 'vue'
import { createStatus } from '../../src/flows/status.js'
import { useErrors } from '../../src/flows/errors.js'
import { usePatchFlow } from '../../src/flows/patchFlow.js'
import { useClientDownload } from '../../src/flows/clientDownload.js'

export function composeBar(gameDir = 'C:\\Games\\WoW') {
  const settings = reactive({ gameDir, launchMode: 'windowed', resolution: '1920x1080', refresh: 60, autoUpdate: true })
  const status = createStatus()
  const errors = useErrors({
    settings,
    appVersion: ref('1.0.94'),
    status,
    retryActions: { patches: () => flow.runCheck(), client: () => client.startClientDownload() },
  })
  const flow = usePatchFlow({ settings, status, errors })
  const client = useClientDownload({
    settings,
    status,
    errors,
    exclusive: flow.exclusive,
    requestCheck: flow.requestCheck,
  })
  return { settings, status, errors, flow, client }
}

// A game folder as `detect_game_dir` reports it.
export const folder = ({ wow = true, lock = true, missingLocale = 0 } = {}) => ({
  has_wow_files: wow,
  has_marloch_lock: lock,
  missing_base: wow ? [] : ['common.MPQ'],
  missing_locale: Array.from({ length: missingLocale }, (_, i) => `Data/enUS/locale-${i}.MPQ`),
})

export const patch = (name) => ({ path: `Data/${name}`, url: `https://cdn.test/${name}`, size: 10, hash: 'ab' })

// The answers of a folder that is complete and up to date.
export const upToDate = () => ({
  detect_game_dir: folder(),
  write_marloch_lock: null,
  ensure_config_wtf: null,
  check_updates: { outdated: [], extras_moved: [] },
  download_updates: null,
  download_full_client: null,
  cancel_download: null,
  pause_download: null,
  resume_download: null,
  launch_game: null,
})

// Lets every pending promise and due timer run (fake timers) without moving the clock.
export const settle = (vi) => vi.advanceTimersByTimeAsync(0)
