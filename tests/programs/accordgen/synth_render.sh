#!/usr/bin/env bash
# accordgen on the built-in synth, rendering to a WAV file: a sequence of a
# left-ear note (C4 for 1 s) then a right-ear note (G4 for 1 s) must sound in
# the left channel only, then in the right channel only (measured with sox).
set -u
exe="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
{
  printf '\xff\xfe'
  printf 'Dichotic_Accords_File_Format_Version 0  Commentary:\r\n\r\n'
  printf 'Transposition 60  Sequence_Speed 1  Dont_Change_GM_Instr 0  Instrument_Number 0\r\n'
  printf 'Instrum\tDurat-n\tTempBPS\tVoices\tVolume\tnote pan\r\n'
  printf '0\t1\t1\t1\t100\t   0 -1 ;1\r\n'
  printf '0\t1\t1\t1\t100\t   7 +1 ;2\r\n'
} | { head -c 2; iconv -f UTF-8 -t UTF-16LE; } >"$work/two.daccords"
printf 'wait 2400\n' >"$work/script.txt"
unset AMBITONE_SYNTH AMBITONE_MIDI_LOG
export AMBITONE_UI=headless AMBITONE_UI_SCRIPT="$work/script.txt" AMBITONE_SYNTH_WAV="$work/out.wav"
"$exe" "$work/two.daccords" 2>"$work/stderr.txt" || { echo "accordgen failed"; cat "$work/stderr.txt"; exit 1; }
[ -s "$work/out.wav" ] || { echo "no WAV written"; cat "$work/stderr.txt"; exit 1; }

rms() {  # rms FILE START LENGTH CHANNEL
  sox "$1" -n trim "$2" "$3" remix "$4" stat 2>&1 | awk '/^RMS +amplitude/ {print $3}'
}
check() {  # check START LOUD QUIET
  loud="$(rms "$work/out.wav" "$1" 0.6 "$2")"
  quiet="$(rms "$work/out.wav" "$1" 0.6 "$3")"
  echo "from $1 s: channel $2 rms $loud, channel $3 rms $quiet"
  awk -v l="$loud" -v q="$quiet" 'BEGIN { exit !(l > 0.001 && l > 30 * q) }' ||
    { echo "channel $2 should carry the note alone"; exit 1; }
}
check 0.2 1 2
check 1.25 2 1
echo "synth render test passed"
