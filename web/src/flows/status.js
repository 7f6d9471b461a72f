// The state of the bottom bar, shared by the flows that drive it: the folder check, PLAY, the
// client download and the error display. Each flow changes it only through its own steps.
import { ref } from 'vue'

export function createStatus() {
  return {
    phase: ref('idle'), // "idle", "checking", "updating", "ready" or "error"
    statusText: ref('CHECKING FILES...'),
    progressPercent: ref(0),
    speedText: ref(''),
    paused: ref(false),
    // Smoothed speed of the running download in MiB/s, 0 meaning none yet.
    speedAverage: ref(0),
    // Which controls the button area shows instead of PLAY.
    clientOffered: ref(false),
    clientDownloading: ref(false),
  }
}
