// Backend answers that the unit tests and the browser paths both script on the fake bridge.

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
