#!/bin/bash
# Times chordmill's MIDI-to-accords conversion at N and 4 N groups for the shapes of
# make_held_notes_midi.py and prints the ratio; time proportional to the events gives about 4.
# The inputs are made in a temporary folder and removed afterwards. Best of three CPU times
# (user + system) of the whole run.
#
# usage: held_notes.sh CHORDMILL [N] [SHAPE...]
set -eu
chordmill=$(realpath "$1")
n=${2:-200000}
shift $(($# < 2 ? $# : 2))
shapes=("$@")
[ ${#shapes[@]} -gt 0 ] || shapes=(held_pan held_program dense many_tracks long_gaps)
here=$(dirname "$(realpath "$0")")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# CPU seconds of the fastest of three runs of chordmill on $1; a run that writes no file stops the
# script (a time taken over an error message is no figure).
best() {
  local fastest="" t
  for _ in 1 2 3; do
    /usr/bin/time -o "$work/time" -f "%U %S" "$chordmill" "$1" >"$work/out" 2>&1
    if ! grep -q "^OK writing file" "$work/out"; then
      echo "chordmill did not convert $(basename "$1"):" >&2
      cat "$work/out" >&2
      return 1
    fi
    t=$(awk '{ print $1 + $2 }' "$work/time")
    if [ -z "$fastest" ] || awk -v a="$t" -v b="$fastest" 'BEGIN { exit !(a < b) }'; then fastest=$t; fi
  done
  echo "$fastest"
}

printf '%-14s %10s %10s %9s %9s %7s\n' shape N 4N "t(N) s" "t(4N) s" ratio
for shape in "${shapes[@]}"; do
  python3 "$here/make_held_notes_midi.py" "$shape" "$n" "$work/$shape-1.mid"
  python3 "$here/make_held_notes_midi.py" "$shape" $((4 * n)) "$work/$shape-4.mid"
  t1=$(best "$work/$shape-1.mid")
  t4=$(best "$work/$shape-4.mid")
  awk -v s="$shape" -v n="$n" -v a="$t1" -v b="$t4" \
    'BEGIN { printf "%-14s %10d %10d %9.2f %9.2f %7.2f\n", s, n, 4 * n, a, b, (a > 0 ? b / a : 0) }'
  rm -f "$work"/*
done
