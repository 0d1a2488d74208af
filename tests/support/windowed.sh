# Shared steps of the windowed smoke tests (sourced; run inside xvfb-run).

# wait_for_window PID REGEX CAPTION: waits up to 10 s for a window whose name matches REGEX,
# activates it and leaves its id in $win; fails the test when none appears.
wait_for_window() {
  local pid="$1" regex="$2" caption="$3"
  win=""
  for _ in $(seq 1 100); do
    win="$(xdotool search --name "$regex" 2>/dev/null | head -n1)"
    [ -n "$win" ] && break
    sleep 0.1
  done
  if [ -z "$win" ]; then
    echo "no window captioned '$caption'"; kill "$pid"; exit 1
  fi
  xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
  sleep 0.3
}

# expect_clean_exit PID STDERR_FILE: the program ends within 5 s with status 0.
expect_clean_exit() {
  local pid="$1" stderr_file="$2" status
  for _ in $(seq 1 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    echo "CLOSE did not end the program"; kill "$pid"; exit 1
  fi
  wait "$pid"; status=$?
  [ "$status" -eq 0 ] || { echo "exit status $status"; cat "$stderr_file"; exit 1; }
}

# expect_logged LOG_FILE MESSAGE...: each message (hex bytes) ends a line of the log.
expect_logged() {
  local log="$1" message
  shift
  for message in "$@"; do
    grep -q " $message\$" "$log" || { echo "log lacks $message"; cat "$log"; exit 1; }
  done
}
