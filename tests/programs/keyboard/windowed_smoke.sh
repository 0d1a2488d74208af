#!/usr/bin/env bash
# Windowed smoke test of the keyboard (run inside xvfb-run): the window opens
# with its caption, the Insert key presses and releases the generated accord,
# a click on CLOSE ends the program, and the log device holds the messages.
set -u
exe="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
# With both test devices present no start-up message box waits for a click.
printf 'sleep 10\n' >"$work/input.txt"
export AMBITONE_SYNTH=off AMBITONE_MIDI_LOG="$work/log.txt" AMBITONE_MIDI_SCRIPT="$work/input.txt"
unset AMBITONE_UI AMBITONE_UI_SCRIPT AMBITONE_UI_DUMP
"$exe" 2>"$work/stderr.txt" &
pid=$!

win=""
for _ in $(seq 1 100); do
  win="$(xdotool search --name '^Ambitone Keyboard version 1\.2$' 2>/dev/null | head -n1)"
  [ -n "$win" ] && break
  sleep 0.1
done
if [ -z "$win" ]; then
  echo "no window captioned 'Ambitone Keyboard version 1.2'"; kill "$pid"; exit 1
fi
xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
sleep 0.3
xdotool keydown --window "$win" 118; sleep 0.2; xdotool keyup --window "$win" 118   # Insert
sleep 0.3
# CLOSE sits at 670,476 (80 x 32) in the dialog.
xdotool mousemove --window "$win" 710 492 click 1
for _ in $(seq 1 50); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
  echo "CLOSE did not end the program"; kill "$pid"; exit 1
fi
wait "$pid"; status=$?
[ "$status" -eq 0 ] || { echo "exit status $status"; cat "$work/stderr.txt"; exit 1; }
for message in "C0 14" "90 3C 64" "91 3D 64" "92 3E 64" "90 3C 00" "B0 7B 00"; do
  grep -q " $message\$" "$work/log.txt" || { echo "log lacks $message"; cat "$work/log.txt"; exit 1; }
done
echo "windowed smoke test passed"
