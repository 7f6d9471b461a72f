# Sourced by benchmarks that measure on a busy machine.
#
#   start_load
#
# keeps every core but one busy (stress-ng when installed, else busy shell loops) in a session of
# its own, as other programs run: where the kernel shares the processor between sessions first, a
# load in the bench's own session would take turns with each of the measured program's threads.
# Sets load_pids and load (what runs, for the bench's report); stop it with: stop_load.
start_load() {
  local busy=$(( $(nproc) > 1 ? $(nproc) - 1 : 1 ))
  load_pids=()
  if command -v stress-ng >/dev/null; then
    setsid stress-ng --cpu "$busy" --quiet >/dev/null 2>&1 &
    load_pids+=($!)
    load="stress-ng --cpu $busy"
  else
    for _ in $(seq "$busy"); do
      setsid bash -c 'while :; do :; done' &
      load_pids+=($!)
    done
    load="$busy busy shell loops"
  fi
}

stop_load() {
  local pid
  for pid in "${load_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  load_pids=()
}
