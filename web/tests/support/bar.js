// The flows that drive the bottom bar, wired as the page wires them, over a fake bridge.
import { reactive, ref } from 'vue'
import { createStatus } from '../../src/flows/status.js'
import { useErrors } from '../../src/flows/errors.js'
import { usePatchFlow } from '../../src/flows/patchFlow.js'
import { useClientDownload } from '../../src/flows/clientDownload.js'

export { folder, patch, upToDate } from './answers.js'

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

// Lets every pending promise and due timer run (fake timers) without moving the clock.
export const settle = (vi) => vi.advanceTimersByTimeAsync(0)
