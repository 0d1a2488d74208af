#!/usr/bin/env bash
# Windowed smoke test of accordgen (run inside xvfb-run): the main window opens
# with its caption, a click on "Generate Accord" sounds the accord and a second
# one releases it, a click on CLOSE ends the program, and the log device holds
# the messages.
set -u
exe="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
export AMBITONE_SYNTH=off AMBITONE_MIDI_LOG="$work/log.txt"
unset AMBITONE_UI AMBITONE_UI_SCRIPT AMBITONE_UI_DUMP
"$exe" 2>"$work/stderr.txt" &
pid=$!

win=""
for _ in $(seq 1 100); do
  win="$(xdotool search --name '^Ambitone Accords Generator Version 3\.06$' 2>/dev/null | head -n1)"
  [ -n "$win" ] && break
  sleep 0.1
done
if [ -z "$win" ]; then
  echo "no window captioned 'Ambitone Accords Generator Version 3.06'"; kill "$pid"; exit 1
fi
xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowfocus --sync "$win"
sleep 0.3
# "Generate Accord" sits at 500,96 (200 x 28) in the main dialog, CLOSE at 390,632 (90 x 28).
xdotool mousemove --window "$win" 600 110 click 1
sleep 0.4
xdotool mousemove --window "$win" 600 110 click 1
sleep 0.3
xdotool mousemove --window "$win" 435 646 click 1
for _ in $(seq 1 50); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
  echo "CLOSE did not end the program"; kill "$pid"; exit 1
fi
wait "$pid"; status=$?
[ "$status" -eq 0 ] || { echo "exit status $status"; cat "$work/stderr.txt"; exit 1; }
for message in "C0 01" "B0 0A 00" "90 3C 64" "91 40 64" "92 43 64" "80 3C 00" "82 43 00" "B0 7B 00"; do
  grep -q " $message\$" "$work/log.txt" || { echo "log lacks $message"; cat "$work/log.txt"; exit 1; }
done
echo "windowed smoke test passed"
