#!/bin/bash
# Makes the dense benchmark file and checks the SHA-256 of what chordmill writes for it against
# dense.sha256: the MIDI file itself, its accords file, and the MIDI file written back from a
# slice of the first 50,000 accords.
#
# usage: dense_golden.sh CHORDMILL [WORK_DIR] [--record]
set -eu
chordmill=$(realpath "$1")
work=${2:-converter-bench}
record=${3:-}
here=$(dirname "$(realpath "$0")")
mkdir -p "$work"
cd "$work"
[ -f dense.mid ] || python3 "$here/make_dense_midi.py" dense.mid
"$chordmill" dense.mid >/dev/null
python3 "$here/slice_accords.py" dense.mid.daccords slice.daccords 50000
"$chordmill" slice.daccords >/dev/null
# Every note of the slice must be in its MIDI file: as many note-offs as sounding note-ons.
midicsv slice.daccords.mid | awk -F', ' '$3 == "Note_on_c" && $6 > 0 { on++ } $3 == "Note_off_c" { off++ }
  END { if (on != off) { print "slice: " on " note-ons, " off " note-offs"; exit 1 } }'
sha256sum dense.mid dense.mid.daccords slice.daccords.mid >actual.sha256
if [ "$record" = "--record" ]; then
  cp actual.sha256 "$here/dense.sha256"
  cat actual.sha256
  exit 0
fi
diff -u "$here/dense.sha256" actual.sha256 && echo "dense outputs as recorded"
