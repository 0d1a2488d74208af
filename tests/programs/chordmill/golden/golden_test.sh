#!/bin/bash
# Every file chordmill writes for the fixtures here, under several option sets, must keep the
# SHA-256 recorded in expected.sha256. Each case runs in a fresh folder holding copies of the
# fixtures (and of the files earlier cases made, for the chained accords -> MIDI cases).
#
# usage: golden_test.sh CHORDMILL [--record]
set -u
chordmill=$(realpath "$1")
record=${2:-}
here=$(dirname "$(realpath "$0")")
expected=$here/expected.sha256
work=$(mktemp -d "${TMPDIR:-/tmp}/chordmill-golden.XXXXXX")
trap 'rm -rf "$work"' EXIT
cp "$here"/*.mid "$here"/*.daccords "$work"/
actual=$work/actual.sha256
: >"$actual"
failures=0

# run ID INPUT OUTPUTS -- ARGS...: runs chordmill INPUT ARGS in a fresh copy of the work folder and
# records the hash of each output (a missing output is recorded as "missing").
run() {
  local id=$1 input=$2 outputs=$3
  shift 4
  local dir=$work/case-$id
  mkdir "$dir"
  cp "$work"/*.mid "$work"/*.daccords "$dir"/ 2>/dev/null
  (cd "$dir" && "$chordmill" "$input" "$@" >stdout.txt 2>stderr.txt) || { echo "FAIL $id: exit code $?"; failures=$((failures + 1)); }
  if [ -s "$dir/stderr.txt" ]; then
    echo "FAIL $id: unexpected message: $(cat "$dir/stderr.txt")"
    failures=$((failures + 1))
  fi
  local out
  for out in ${outputs//,/ }; do
    if [ -f "$dir/$out" ]; then
      echo "$id $out $(sha256sum <"$dir/$out" | cut -d' ' -f1)" >>"$actual"
    else
      echo "$id $out missing" >>"$actual"
    fi
  done
}

# MIDI -> accords
run song-default song.mid song.mid.daccords --
run song-pan0 song.mid song.mid.daccords -- -pan 0
run song-pan4 song.mid song.mid.daccords -- -pan 4 -anum 0 -acomm 2
run song-pan17 song.mid song.mid.daccords -- -pan 17 -acomm 0
run song-perc song.mid song.mid.daccords -- -perc 1 -trans 0
run song-lag song.mid song.mid.daccords -- -tlag 20 -pan 1 -acomm 2
run song-pause song.mid song.mid.mid,song.mid.mid.daccords -- -pause 0
run song-colex song.mid song.mid.mid,song.mid.mid.daccords -- -colex 1
run song-col song.mid song.mid.mid,song.mid.mid.daccords -- -col 1 -perc 1
run crowd-default crowd.mid crowd.mid.daccords --
run crowd-perc crowd.mid crowd.mid.daccords -- -perc 1 -pan 3 -tlag 5
# Accords -> MIDI
run mixed-default mixed.daccords mixed.daccords.mid --
run mixed-pan0 mixed.daccords mixed.daccords.mid -- -pan 0
run mixed-head mixed.daccords mixed.daccords.mid -- -head 1 -rep 3
run mixed-tick mixed.daccords mixed.daccords.mid -- -anum 0 -acomm 2 -tick 3
run mixed-perc mixed.daccords mixed.daccords.mid -- -perc 0 -pause 0 -acomm 0
# Chained: the accords files written above, back to MIDI
cp "$work/case-song-default/song.mid.daccords" "$work/song.daccords"
cp "$work/case-crowd-perc/crowd.mid.daccords" "$work/crowd.daccords"
run song-back song.daccords song.daccords.mid --
run song-back-pan0 song.daccords song.daccords.mid -- -pan 0 -anum 0
run crowd-back crowd.daccords crowd.daccords.mid -- -pan 3

if [ "$record" = "--record" ]; then
  cp "$actual" "$expected"
  echo "recorded $(wc -l <"$expected") hashes"
  exit 0
fi
if ! diff -u "$expected" "$actual"; then
  echo "FAIL: outputs differ from the recorded ones"
  failures=$((failures + 1))
fi
[ "$failures" -eq 0 ] && echo "all $(wc -l <"$actual") outputs as recorded"
exit $((failures > 0))
