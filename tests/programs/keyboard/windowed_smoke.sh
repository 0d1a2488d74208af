#!/usr/bin/env bash
# Windowed smoke test of the keyboard (run inside xvfb-run): the window opens
# with its caption, the Insert key presses and releases the generated accord,
# a click on CLOSE ends the program, and the log device holds the messages.
set -u
. "$(dirname "$0")/../../support/windowed.sh"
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

wait_for_window "$pid" '^Ambitone Keyboard version 1\.2$' "Ambitone Keyboard version 1.2"
xdotool keydown --window "$win" 118; sleep 0.2; xdotool keyup --window "$win" 118   # Insert
sleep 0.3
# CLOSE sits at 670,476 (80 x 32) in the dialog.
xdotool mousemove --window "$win" 710 492 click 1
expect_clean_exit "$pid" "$work/stderr.txt"
expect_logged "$work/log.txt" "C0 14" "90 3C 64" "91 3D 64" "92 3E 64" "90 3C 00" "B0 7B 00"
echo "windowed smoke test passed"
