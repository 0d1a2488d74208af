#!/usr/bin/env bash
# Windowed smoke test of accordgen (run inside xvfb-run): the main window opens
# with its caption, a click on "Generate Accord" sounds the accord and a second
# one releases it, a click on CLOSE ends the program, and the log device holds
# the messages.
set -u
. "$(dirname "$0")/../../support/windowed.sh"
exe="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
export AMBITONE_SYNTH=off AMBITONE_MIDI_LOG="$work/log.txt"
unset AMBITONE_UI AMBITONE_UI_SCRIPT AMBITONE_UI_DUMP
"$exe" 2>"$work/stderr.txt" &
pid=$!

wait_for_window "$pid" '^Ambitone Accords Generator Version 3\.06$' "Ambitone Accords Generator Version 3.06"
# "Generate Accord" sits at 500,96 (200 x 28) in the main dialog, CLOSE at 390,632 (90 x 28).
xdotool mousemove --window "$win" 600 110 click 1
sleep 0.4
xdotool mousemove --window "$win" 600 110 click 1
sleep 0.3
xdotool mousemove --window "$win" 435 646 click 1
expect_clean_exit "$pid" "$work/stderr.txt"
expect_logged "$work/log.txt" "C0 01" "B0 0A 00" "90 3C 64" "91 40 64" "92 43 64" "80 3C 00" "82 43 00" "B0 7B 00"
echo "windowed smoke test passed"
